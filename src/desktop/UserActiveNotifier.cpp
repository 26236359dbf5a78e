#include "desktop/UserActiveNotifier.h"

#include "log/Log.h"

#include <algorithm>

namespace {

// Two readings of the same last input differ by up to a millisecond (the idle time is truncated
// to milliseconds); that much is not input.
constexpr int64_t s_sameInputMicroseconds = 1000;
constexpr int64_t s_maximumLeewayMS = 200;

} // namespace

UserActiveNotifier::UserActiveNotifier(IdleEnvironment environment, int64_t toleranceMS, std::function<void()> handler)
    : m_environment(environment)
    , m_toleranceMS(toleranceMS)
    , m_handler(std::move(handler))
{
}

void UserActiveNotifier::timerHandler()
{
    if (_isInHandler) {
        Log::msg("Active notifier - reentrancy???");
        return;
    }
    if (m_queryOut)
        return;
    m_queryOut = true;
    uint64_t generation = m_generation;
    int64_t before = m_environment.clock.nowMicroseconds();
    std::weak_ptr<UserActiveNotifier> weak = weak_from_this();
    m_environment.idleTime.queryIdleTime([weak, generation, before](std::optional<int64_t> idleMS) {
        auto monitor = weak.lock();
        if (monitor && monitor->m_generation == generation)
            monitor->idleTimeAnswered(before, idleMS);
    });
}

void UserActiveNotifier::idleTimeAnswered(int64_t before, std::optional<int64_t> idleMS)
{
    auto self = shared_from_this();
    m_queryOut = false;
    if (!idleMS) {
        keepPolling();
        return;
    }

    // The idle time may come over a socket: it was measured at some moment between the question
    // and the answer, so the last input lies between before - idle and after - idle. Input is
    // seen only when its earliest time lies after the latest time of the first check's;
    // otherwise the wait for an answer would look like fresh input.
    int64_t idle = *idleMS;
    int64_t after = m_environment.clock.nowMicroseconds();
    if (!m_lastActivity)
        m_lastActivity = after - idle * 1000;
    int64_t earliestInput = before - idle * 1000;

    if (idle > m_toleranceMS && earliestInput - *m_lastActivity <= s_sameInputMicroseconds) {
        keepPolling();
        return;
    }
    stop();
    _isInHandler = true;
    m_handler();
    _isInHandler = false;
}

void UserActiveNotifier::keepPolling()
{
    if (m_timer)
        return;
    std::weak_ptr<UserActiveNotifier> weak = weak_from_this();
    m_timer = std::make_unique<TimerDispatchSource>(
        m_environment.clock, m_toleranceMS, std::min(m_toleranceMS, s_maximumLeewayMS), [weak] {
            if (auto monitor = weak.lock())
                monitor->timerHandler();
        });
}

void UserActiveNotifier::stop()
{
    ++m_generation;
    m_queryOut = false;
    auto timer = std::move(m_timer);
}
