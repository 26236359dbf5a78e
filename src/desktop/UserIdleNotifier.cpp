#include "desktop/UserIdleNotifier.h"

#include "log/Log.h"

namespace {

// A threshold already passed is checked again at once.
constexpr int64_t s_leewayMS = 1000;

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
    auto self = shared_from_this();
    stop();

    int64_t remaining = m_milliseconds - m_environment.idleTime.systemIdleTimeMS();
    if (remaining >= 0) {
        // The idle time is whole milliseconds, so the threshold is passed (idle > threshold) at
        // the earliest remaining + 1 ms from now; arming for exactly remaining would check once
        // more for nothing, and spin while the idle time has not moved on.
        std::weak_ptr<UserIdleNotifier> weak = self;
        m_timer = std::make_unique<TimerDispatchSource>(m_environment.clock, remaining + 1, s_leewayMS, [weak] {
            if (auto monitor = weak.lock())
                monitor->timerHandler();
        });
        return;
    }
    _isInHandler = true;
    m_handler();
    _isInHandler = false;
}

void UserIdleNotifier::stop()
{
    auto timer = std::move(m_timer);
}
