#pragma once

#include "desktop/IdleClock.h"
#include "desktop/IdleNotifications.h"
#include "desktop/SystemIdleTime.h"

#include <list>
#include <memory>
#include <optional>

// The idle time of a desktop that only notifies: it keeps one notification at the idle watch's
// threshold and answers the idle time from what that notification said, so the evaluation that
// reads it decides as it would on a desktop that can be asked. Once the notification is idle, the
// idle time is at least its timeout and grows with the clock; otherwise the idle time is
// answered 0: without a notification saying so, nothing shows the user has left. So a user who
// was already away before the first threshold was known is seen as idle one threshold later.
class NotifiedIdleTime final : public SystemIdleTime, public IdleWatches {
public:
    NotifiedIdleTime(IdleClock&, IdleNotifications&);
    ~NotifiedIdleTime() override;
    NotifiedIdleTime(const NotifiedIdleTime&) = delete;
    NotifiedIdleTime& operator=(const NotifiedIdleTime&) = delete;

    // Answers before it returns.
    void queryIdleTime(Answer) override;
    IdleWatches* watches() override { return this; }
    // Fires at the notification's "idled"; soon when the idle time is known to have reached the
    // threshold already.
    std::unique_ptr<Watch> watchIdle(int64_t thresholdMS, std::function<void()> fired) override;
    // Fires at the notification's "resumed"; while no notification is idle, at the "resumed" of
    // one with no timeout, which the compositor makes idle at once.
    std::unique_ptr<Watch> watchActive(std::function<void()> fired) override;

    struct Entry;

private:
    struct Tracker {
        // The idle time it stands for: its head start and its timeout.
        int64_t thresholdMS { 0 };
        int64_t timeoutMS { 0 };
        // Idle time already known when it was made: it counts on from there until input comes.
        int64_t knownIdleMS { 0 };
        std::optional<int64_t> idledAtMicroseconds;
        std::unique_ptr<IdleNotifications::Notification> notification;
    };
    std::unique_ptr<Tracker> track(int64_t thresholdMS, int64_t knownIdleMS);
    // The least idle time the notifications vouch for; none when nothing says the user left.
    std::optional<int64_t> knownIdleMS() const;
    void idled(Tracker*);
    void resumed(Tracker*);
    void fireSoon(const std::shared_ptr<Entry>&, int64_t afterMS = 0);
    void fire(bool idle);

    IdleClock& m_clock;
    IdleNotifications& m_notifications;
    // Kept across watches: after "idled" its "resumed" is the return.
    std::unique_ptr<Tracker> m_threshold;
    // An idle notification kept while the threshold's has a head start: the compositor says
    // nothing of input before a notification is idle, so this one's "resumed" tells that the
    // head start no longer holds.
    std::unique_ptr<Tracker> m_witness;
    // Made for an active watch while the threshold's notification is not idle.
    std::unique_ptr<Tracker> m_nextInput;
    std::list<std::shared_ptr<Entry>> m_entries;
    // Goes with this object: watches that outlive it remove nothing.
    std::shared_ptr<bool> m_alive;
};
