#pragma once

#include "notify/ActivationType.h"

#include <string>

// What the centre reports about the notifications it shows, on the main thread.
class NotificationCentreDelegate {
public:
    virtual ~NotificationCentreDelegate() = default;
    // The user pressed the action button or clicked the body.
    virtual void didActivateNotification(const std::string& identifier, ActivationType) = 0;
    // The user pressed the button that dismisses.
    virtual void didDismissNotification(const std::string& identifier) = 0;
    // The notification left the screen by the service's own doing (expiry, the user's close).
    virtual void didCloseNotification(const std::string& identifier) = 0;
    // Another service took over, or none is left: what the old one showed is gone and nobody
    // answered it. What is still waiting for an answer is to be shown again.
    virtual void notificationServiceDidChange() = 0;
};
