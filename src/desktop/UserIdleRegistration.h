#pragma once

#include "desktop/IdleEnvironment.h"
#include "desktop/UserActiveOrIdleNotifier.h"

#include <cstdint>
#include <memory>

class ScriptRunner;

// The page's idle settings: one notifier at a time, whose reports run the page's entries
// "pd.htmlApp.onUserIdle();" and "pd.htmlApp.onUserActive();".
class UserIdleRegistration {
public:
    static constexpr int64_t activePollMS = 1000;

    static constexpr int64_t minuteMS = 60000;

    // A minute is minuteMS, except in end-to-end tests, which shorten it to see idleness in
    // seconds.
    UserIdleRegistration(IdleEnvironment, ScriptRunner&, int64_t millisecondsPerMinute = minuteMS);
    ~UserIdleRegistration();
    UserIdleRegistration(const UserIdleRegistration&) = delete;
    UserIdleRegistration& operator=(const UserIdleRegistration&) = delete;

    // Stops the previous notifier and starts one for the threshold; the current state is
    // reported before this returns when the idle time answers at once (the X server's), as soon
    // as it answers otherwise (the compositor's), and not while the query fails.
    void registerUserIdleOrActiveSettings(int32_t minutes);
    // Null until the first registration.
    const UserActiveOrIdleNotifier* idleNotifier() const { return m_idleNotifier.get(); }

    // Minutes of 1 or more in milliseconds (64 bits, so no count of minutes wraps); 0 and
    // negative minutes are one minute.
    static int64_t idleThresholdMilliseconds(int32_t minutes, int64_t millisecondsPerMinute = minuteMS);

private:
    IdleEnvironment m_environment;
    ScriptRunner& m_page;
    int64_t m_millisecondsPerMinute;
    std::shared_ptr<UserActiveOrIdleNotifier> m_idleNotifier;
};
