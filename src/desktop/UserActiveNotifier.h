#pragma once

#include "desktop/IdleEnvironment.h"
#include "desktop/TimerDispatchSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Waits for the next input on the desktop, then calls its handler once. Input is seen either as
// an idle time within the tolerance or as a last input later than the one of the first check;
// it polls once per tolerance until then. A poll whose query fails, or that comes while the
// previous query is still out, is skipped: it is no input.
class UserActiveNotifier : public std::enable_shared_from_this<UserActiveNotifier> {
public:
    UserActiveNotifier(IdleEnvironment, int64_t toleranceMS, std::function<void()> handler);
    ~UserActiveNotifier() { stop(); }
    UserActiveNotifier(const UserActiveNotifier&) = delete;
    UserActiveNotifier& operator=(const UserActiveNotifier&) = delete;

    // The first check; the owner stores the monitor before calling it.
    void start() { timerHandler(); }
    void timerHandler();
    // Also drops the answer of a check still waiting for the idle time.
    void stop();
    bool hasTimer() const { return m_timer != nullptr; }

private:
    void idleTimeAnswered(int64_t before, std::optional<int64_t> idleMS);
    void keepPolling();

    IdleEnvironment m_environment;
    bool _isInHandler { false };
    std::unique_ptr<TimerDispatchSource> m_timer;
    int64_t m_toleranceMS;
    std::function<void()> m_handler;
    // The latest time the last input can have had at the first check (microseconds on the
    // environment's clock).
    std::optional<int64_t> m_lastActivity;
    // Counts stops; an answer for a check before the last stop is stale.
    uint64_t m_generation { 0 };
    bool m_queryOut { false };
};
