#pragma once

#include "desktop/IdleEnvironment.h"
#include "desktop/TimerDispatchSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Waits until the desktop has seen no input for a threshold, then calls its handler once. It
// does not poll: it sleeps until the earliest moment the threshold can have passed, and checks
// again then, so input in between moves that moment on. A check whose query fails decides
// nothing: it checks again a second later.
class UserIdleNotifier : public std::enable_shared_from_this<UserIdleNotifier> {
public:
    UserIdleNotifier(IdleEnvironment, int64_t milliseconds, std::function<void()> handler);
    ~UserIdleNotifier() { stop(); }
    UserIdleNotifier(const UserIdleNotifier&) = delete;
    UserIdleNotifier& operator=(const UserIdleNotifier&) = delete;

    // The first check; the owner stores the monitor before calling it, since the handler may
    // run inside it.
    void start() { timerHandler(); }
    void timerHandler();
    // Also drops the answer of a check still waiting for the idle time.
    void stop();
    bool hasTimer() const { return m_timer != nullptr; }

private:
    void idleTimeAnswered(std::optional<int64_t> idleMS);
    void checkAgainIn(int64_t milliseconds);

    IdleEnvironment m_environment;
    bool _isInHandler { false };
    std::unique_ptr<TimerDispatchSource> m_timer;
    int64_t m_milliseconds;
    std::function<void()> m_handler;
    // Counts checks and stops; an answer for an earlier one is stale.
    uint64_t m_generation { 0 };
};
