/*
 * Turns a number of minutes into an idle threshold and keeps one notifier running for it, whose
 * reports become script calls in the page.
 */
#include "desktop/UserIdleRegistration.h"

#include "script/ScriptRunner.h"

UserIdleRegistration::UserIdleRegistration(
    IdleEnvironment environment, ScriptRunner& page, int64_t millisecondsPerMinute)
    : m_environment(environment)
    , m_page(page)
    , m_millisecondsPerMinute(millisecondsPerMinute)
{
}

UserIdleRegistration::~UserIdleRegistration()
{
    // The handlers hold a plain pointer to the page, so the notifier is stopped explicitly rather
    // than just released.
    if (m_idleNotifier)
        m_idleNotifier->stop();
}

int64_t UserIdleRegistration::idleThresholdMilliseconds(int32_t minutes, int64_t millisecondsPerMinute)
{
    // With the standard minute, 5 gives 300000, while 0 or -3 gives 60000.
    return minutes >= 1 ? static_cast<int64_t>(minutes) * millisecondsPerMinute : millisecondsPerMinute;
}

void UserIdleRegistration::registerUserIdleOrActiveSettings(int32_t minutes)
{
    if (m_idleNotifier)
        m_idleNotifier->stop();
    ScriptRunner* page = &m_page;
    m_idleNotifier = UserActiveOrIdleNotifier::initWithIdleDuration(
        m_environment, idleThresholdMilliseconds(minutes, m_millisecondsPerMinute), activePollMS,
        [page] { page->runScript("pd.htmlApp.onUserIdle();", "user now idle"); },
        [page] { page->runScript("pd.htmlApp.onUserActive();", "user now active"); });
}
