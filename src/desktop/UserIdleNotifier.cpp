#include "desktop/UserIdleNotifier.h"

#include "log/Log.h"

namespace {

// A threshold already passed is checked again at once.
constexpr int64_t s_leewayMS = 1000;
// After a failed query: as often as the active monitor polls.
constexpr int64_t s_retryAfterFailureMS = 1000;

} // namespace

UserIdleNotifier::UserIdleNotifier(IdleEnvironment environment, int64_t milliseconds, std::function<void()> handler)
    : m_environment(environment)
    , m_milliseconds(milliseconds)
    , m_handler(std::move(handler))
{
}

void UserIdleNotifier::timerHandler()
{
    if (_isInHandler) {
        Log::msg("UserIdleNotifier - reentrancy???");
        return;
    }
    m_timer.reset();
    uint64_t generation = ++m_generation;
    std::weak_ptr<UserIdleNotifier> weak = weak_from_this();
    m_environment.idleTime.queryIdleTime([weak, generation](std::optional<int64_t> idleMS) {
        auto monitor = weak.lock();
        if (monitor && monitor->m_generation == generation)
            monitor->idleTimeAnswered(idleMS);
    });
}

void UserIdleNotifier::idleTimeAnswered(std::optional<int64_t> idleMS)
{
    auto self = shared_from_this();
    if (!idleMS) {
        checkAgainIn(s_retryAfterFailureMS);
        return;
    }
    int64_t remaining = m_milliseconds - *idleMS;
    if (remaining >= 0) {
        // The idle time is whole milliseconds, so the threshold is passed (idle > threshold) at
        // the earliest remaining + 1 ms from now; arming for exactly remaining would check once
        // more for nothing, and spin while the idle time has not moved on.
        checkAgainIn(remaining + 1);
        return;
    }
    _isInHandler = true;
    m_handler();
    _isInHandler = false;
}

void UserIdleNotifier::checkAgainIn(int64_t milliseconds)
{
    std::weak_ptr<UserIdleNotifier> weak = weak_from_this();
    m_timer = std::make_unique<TimerDispatchSource>(m_environment.clock, milliseconds, s_leewayMS, [weak] {
        if (auto monitor = weak.lock())
            monitor->timerHandler();
    });
}

void UserIdleNotifier::stop()
{
    ++m_generation;
    auto timer = std::move(m_timer);
}
