#pragma once

#include "desktop/IdleEnvironment.h"
#include "desktop/UserActiveNotifier.h"
#include "desktop/UserIdleNotifier.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Reports idle and active in turn: after an active report it waits for idleness, after an idle
// report for input. Exactly one monitor (and so at most one timer) is live at a time: the
// source's watch where it offers watches, a polling monitor otherwise. Either way the wait only
// wakes the evaluation, which decides the report from the idle time, so the page hears the same
// whichever source there is. Destroying it stops it. An evaluation whose query fails reports
// nothing and keeps the last state: it watches again for what it watched for before (for
// idleness before any report).
class UserActiveOrIdleNotifier : public std::enable_shared_from_this<UserActiveOrIdleNotifier> {
public:
    // Stores the values and runs the evaluation once, so the current state is reported before
    // this returns when the idle time answers at once.
    static std::shared_ptr<UserActiveOrIdleNotifier> initWithIdleDuration(IdleEnvironment,
        int64_t idleAfterMilliseconds, int64_t activePollMS, std::function<void()> idleHandler,
        std::function<void()> activeHandler);

    UserActiveOrIdleNotifier(IdleEnvironment, int64_t idleAfterMilliseconds, int64_t activePollMS,
        std::function<void()> idleHandler, std::function<void()> activeHandler);
    ~UserActiveOrIdleNotifier() { stop(); }
    UserActiveOrIdleNotifier(const UserActiveOrIdleNotifier&) = delete;
    UserActiveOrIdleNotifier& operator=(const UserActiveOrIdleNotifier&) = delete;

    // The evaluation: reads the idle time, reports, and starts the monitor for what comes next
    // (when the idle time comes at once, before this returns).
    void handler();
    // Nothing is reported after this.
    void stop();

    bool isWatchingForIdleness() const { return m_idleMonitor || (m_watch && m_watching == Watching::Idleness); }
    bool isWatchingForInput() const { return m_activeMonitor || (m_watch && m_watching == Watching::Input); }
    // Whether the wait is the source's watch rather than a polling monitor.
    bool isUsingSourceWatch() const { return m_watch != nullptr; }
    int64_t idleAfterMilliseconds() const { return m_idleAfterMilliseconds; }

private:
    enum class Report { None, Idle, Active };
    enum class Watching { Idleness, Input };
    enum class AfterFailure { No, Yes };
    std::function<void()> monitorHandler();
    void idleTimeAnswered(std::optional<int64_t> idleMS);
    void watchForInput();
    void watchForIdleness(AfterFailure = AfterFailure::No);
    void stopWaiting();

    IdleEnvironment m_environment;
    std::shared_ptr<UserIdleNotifier> m_idleMonitor;
    int64_t m_idleAfterMilliseconds;
    std::function<void()> m_idleHandler;
    std::shared_ptr<UserActiveNotifier> m_activeMonitor;
    int64_t m_activePollMS;
    std::function<void()> m_activeHandler;
    std::unique_ptr<IdleWatches::Watch> m_watch;
    Watching m_watching { Watching::Idleness };
    bool m_stopped { false };
    Report m_lastReport { Report::None };
    // Counts evaluations; an answer for an earlier one is stale.
    uint64_t m_generation { 0 };
};
