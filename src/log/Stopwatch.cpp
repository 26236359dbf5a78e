/*
 * Adds up running time from differences between UTCDate() readings, keeping finished runs in
 * m_baseElapsed.
 */
#include "log/Stopwatch.h"

#include <atomic>
#include <glib.h>

namespace {

std::atomic<Value::Date (*)()> s_testClock { nullptr };

} // namespace

Value::Date Stopwatch::UTCDate()
{
    if (auto clock = s_testClock.load(std::memory_order_relaxed))
        return clock();
    return { static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC };
}

void Stopwatch::start()
{
    if (m_isRunning)
        return;
    m_whenStarted = UTCDate();
    m_isRunning = true;
}

void Stopwatch::stop()
{
    if (!m_isRunning)
        return;
    // Must come before the flag is cleared, since elapsed() leaves out the current run once
    // stopped.
    m_baseElapsed = elapsed();
    m_isRunning = false;
}

double Stopwatch::elapsed() const
{
    if (!m_isRunning)
        return m_baseElapsed;
    return m_baseElapsed + (UTCDate().secondsSince1970 - m_whenStarted.secondsSince1970);
}

void Stopwatch::setElapsed(double seconds)
{
    bool wasRunning = m_isRunning;
    // Stopping lets start() take a new start time: at 5 seconds and running, setElapsed(10)
    // continues from 10.
    stop();
    m_baseElapsed = seconds;
    if (wasRunning)
        start();
}

void setUTCClockForTesting(Value::Date (*clock)())
{
    s_testClock = clock;
}
