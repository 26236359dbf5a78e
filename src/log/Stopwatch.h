#pragma once

#include "util/Value.h"

// An elapsed-time counter on the wall clock (the difference of two UTCDate readings, not a
// monotonic clock), started and stopped any number of times. Not shared between threads.
class Stopwatch {
public:
    // The log's UTC clock: the current instant.
    static Value::Date UTCDate();

    // Stopped, nothing elapsed.
    Stopwatch() = default;

    // Both do nothing when already in that state.
    void start();
    void stop();
    // Seconds: what earlier runs accumulated, plus the current run while running.
    double elapsed() const;
    // Continues from `seconds`: a running stopwatch keeps running from that value.
    void setElapsed(double seconds);
    bool isRunning() const { return m_isRunning; }

private:
    double m_baseElapsed { 0 };
    Value::Date m_whenStarted;
    bool m_isRunning { false };
};

// For tests only: the clock UTCDate reads instead of the real one (null: the real one again).
void setUTCClockForTesting(Value::Date (*clock)());
