#pragma once

#include "notify/Notification.h"
#include "notify/NotificationCapabilities.h"

#include <string>

class NotificationCentreDelegate;

// The desktop's notification service, one notification on screen per identifier.
class NotificationCentre {
public:
    virtual ~NotificationCentre() = default;

    virtual void setDelegate(NotificationCentreDelegate*) = 0;
    virtual NotificationCapabilities capabilities() = 0;
    // Shows the notification, replacing what is on screen under its identifier. False when the
    // service could not be reached.
    [[nodiscard]] virtual bool show(const Notification&) = 0;
    // Takes what is on screen under the identifier away; reports nothing back.
    virtual void withdraw(const std::string& identifier) = 0;
};
