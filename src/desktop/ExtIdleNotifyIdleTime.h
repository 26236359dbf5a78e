#pragma once

#include "desktop/MainLoopIdleClock.h"
#include "desktop/NotifiedIdleTime.h"
#include "desktop/SystemIdleTime.h"

#include <gdk/gdk.h>
#include <memory>

class WaylandIdleNotifications;

// The idle time of a Wayland compositor that offers the standard idle notifications
// (ext_idle_notifier_v1), on the toolkit's own connection and seat: the toolkit's event source
// brings the notifications, so nothing here wakes the main loop but the compositor's events.
class ExtIdleNotifyIdleTime final : public SystemIdleTime {
public:
    // None when the display is not Wayland or the compositor offers no idle notifier (quietly:
    // it is only one of the sources tried).
    static std::unique_ptr<ExtIdleNotifyIdleTime> open(GdkDisplay*);
    ~ExtIdleNotifyIdleTime() override;
    ExtIdleNotifyIdleTime(const ExtIdleNotifyIdleTime&) = delete;
    ExtIdleNotifyIdleTime& operator=(const ExtIdleNotifyIdleTime&) = delete;

    void queryIdleTime(Answer answer) override { m_idleTime->queryIdleTime(std::move(answer)); }
    IdleWatches* watches() override { return m_idleTime->watches(); }

private:
    explicit ExtIdleNotifyIdleTime(std::unique_ptr<WaylandIdleNotifications>);

    MainLoopIdleClock m_clock;
    std::unique_ptr<WaylandIdleNotifications> m_notifications;
    // Goes before the notifications it holds.
    std::unique_ptr<NotifiedIdleTime> m_idleTime;
};
