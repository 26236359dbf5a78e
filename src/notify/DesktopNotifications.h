#pragma once

#include "notify/DesktopNotificationCentre.h"
#include "notify/MainLoopTimers.h"
#include "notify/NotificationPresenter.h"

#include <string>

class NotificationSounds;

// The host's notifications on the desktop's service: the presenter with its registry, on the
// main loop's timers. Nothing is asked of the service until the first notification.
class DesktopNotifications {
public:
    explicit DesktopNotifications(std::string applicationName, NotificationSounds* sounds = nullptr)
        : m_centre(std::move(applicationName))
        , m_presenter(m_centre, m_timers, sounds)
    {
    }

    NotificationPresenter& presenter() { return m_presenter; }

private:
    MainLoopTimers m_timers;
    DesktopNotificationCentre m_centre;
    NotificationPresenter m_presenter;
};
