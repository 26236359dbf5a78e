#include "desktop/UserActiveOrIdleNotifier.h"

std::shared_ptr<UserActiveOrIdleNotifier> UserActiveOrIdleNotifier::initWithIdleDuration(IdleEnvironment environment,
    int64_t idleAfterMilliseconds, int64_t activePollMS, std::function<void()> idleHandler,
    std::function<void()> activeHandler)
{
    auto notifier = std::make_shared<UserActiveOrIdleNotifier>(
        environment, idleAfterMilliseconds, activePollMS, std::move(idleHandler), std::move(activeHandler));
    notifier->handler();
    return notifier;
}

UserActiveOrIdleNotifier::UserActiveOrIdleNotifier(IdleEnvironment environment, int64_t idleAfterMilliseconds,
    int64_t activePollMS, std::function<void()> idleHandler, std::function<void()> activeHandler)
    : m_environment(environment)
    , m_idleAfterMilliseconds(idleAfterMilliseconds)
    , m_idleHandler(std::move(idleHandler))
    , m_activePollMS(activePollMS)
    , m_activeHandler(std::move(activeHandler))
{
}

std::function<void()> UserActiveOrIdleNotifier::monitorHandler()
{
    // The monitors belong to this notifier; a late report after it is gone does nothing.
    std::weak_ptr<UserActiveOrIdleNotifier> weak = weak_from_this();
    return [weak] {
        if (auto notifier = weak.lock())
            notifier->handler();
    };
}

void UserActiveOrIdleNotifier::handler()
{
    if (m_stopped)
        return;
    // Kept alive to the end: the monitor that called here is still running.
    auto self = shared_from_this();
    stopWaiting();

    uint64_t generation = ++m_generation;
    std::weak_ptr<UserActiveOrIdleNotifier> weak = weak_from_this();
    m_environment.idleTime.queryIdleTime([weak, generation](std::optional<int64_t> idleMS) {
        auto notifier = weak.lock();
        if (notifier && notifier->m_generation == generation)
            notifier->idleTimeAnswered(idleMS);
    });
}

void UserActiveOrIdleNotifier::idleTimeAnswered(std::optional<int64_t> idleMS)
{
    if (m_stopped)
        return;
    // A report may let go of this notifier.
    auto self = shared_from_this();
    if (!idleMS) {
        if (m_lastReport == Report::Idle)
            watchForInput();
        else
            watchForIdleness(AfterFailure::Yes);
        return;
    }
    if (*idleMS >= m_idleAfterMilliseconds) {
        m_lastReport = Report::Idle;
        m_idleHandler();
        if (!m_stopped)
            watchForInput();
    } else {
        m_lastReport = Report::Active;
        m_activeHandler();
        if (!m_stopped)
            watchForIdleness();
    }
}

void UserActiveOrIdleNotifier::watchForInput()
{
    if (auto* watches = m_environment.idleTime.watches()) {
        m_watching = Watching::Input;
        m_watch = watches->watchActive(monitorHandler());
        return;
    }
    // Stored before its first check: if that check reports at once, the evaluation that runs
    // inside it replaces this monitor, and the one it makes is the only one left.
    auto monitor = std::make_shared<UserActiveNotifier>(m_environment, m_activePollMS, monitorHandler());
    m_activeMonitor = monitor;
    monitor->start();
}

void UserActiveOrIdleNotifier::watchForIdleness(AfterFailure afterFailure)
{
    // After a failed query the threshold may have passed already; a watch would then wake the
    // evaluation at once, and again for as long as the queries fail. The polling monitor
    // retries once a second instead, and its answer leads back to the watches.
    auto* watches = m_environment.idleTime.watches();
    if (watches && afterFailure == AfterFailure::No) {
        m_watching = Watching::Idleness;
        m_watch = watches->watchIdle(m_idleAfterMilliseconds, monitorHandler());
        return;
    }
    auto monitor = std::make_shared<UserIdleNotifier>(m_environment, m_idleAfterMilliseconds, monitorHandler());
    m_idleMonitor = monitor;
    monitor->start();
}

void UserActiveOrIdleNotifier::stop()
{
    m_stopped = true;
    stopWaiting();
}

void UserActiveOrIdleNotifier::stopWaiting()
{
    // Taken out before they stop: stopping may run code that looks at this notifier.
    auto watch = std::move(m_watch);
    auto idleMonitor = std::move(m_idleMonitor);
    auto activeMonitor = std::move(m_activeMonitor);
    if (idleMonitor)
        idleMonitor->stop();
    if (activeMonitor)
        activeMonitor->stop();
}
