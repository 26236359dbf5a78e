/*
 * Stands in for the desktop's notification service so that tests can drive both ends of it. The
 * host calls show and withdraw, which only change vectors, and the test plays the user or the
 * service by calling the delegate directly, so handlers have run by the time such a call returns.
 * A delegate must be set before the user's side is used.
 */
#pragma once

#include "notify/NotificationCentre.h"
#include "notify/NotificationCentreDelegate.h"

#include <algorithm>
#include <string>
#include <vector>

// A notification service in memory: what is on screen, what the host withdrew, and the user's
// responses played back to the presenter.
class FakeNotificationCentre final : public NotificationCentre {
public:
    void setDelegate(NotificationCentreDelegate* delegate) override { m_delegate = delegate; }
    NotificationCapabilities capabilities() override { return capabilitiesOffered; }
    bool show(const Notification& notification) override
    {
        // Refused before anything is recorded, so shownCount and lastShown describe accepted
        // notifications only.
        if (!reachable)
            return false;
        shownCount++;
        lastShown = notification;
        // One entry per identifier, with the newest at the back: showing A, B, A leaves B, A.
        std::erase_if(onScreen, [&](auto& shown) { return shown.identifier == notification.identifier; });
        onScreen.push_back(notification);
        return true;
    }
    void withdraw(const std::string& identifier) override
    {
        // Logged even if nothing by that name is on screen, so a test can see a withdrawal of a
        // stale identifier.
        withdrawn.push_back(identifier);
        std::erase_if(onScreen, [&](auto& shown) { return shown.identifier == identifier; });
    }

    bool isOnScreen(const std::string& identifier) const
    {
        return std::any_of(
            onScreen.begin(), onScreen.end(), [&](auto& shown) { return shown.identifier == identifier; });
    }

    // The user's side.
    void activate(const std::string& identifier, ActivationType type)
    {
        // The notification stays on screen until the host withdraws it.
        m_delegate->didActivateNotification(identifier, type);
    }
    void pressOtherButton(const std::string& identifier) { m_delegate->didDismissNotification(identifier); }
    void closeByService(const std::string& identifier)
    {
        // Removed without an entry in withdrawn, which holds the host's own withdrawals only.
        std::erase_if(onScreen, [&](auto& shown) { return shown.identifier == identifier; });
        m_delegate->didCloseNotification(identifier);
    }

    // Another service takes over (or none is left): what the old one showed is gone unanswered.
    void changeService(bool isReachable)
    {
        // The screen and the flag change before the delegate hears of it, because the host may
        // call show from inside that callback; clearing later would wipe what it had just shown
        // again.
        onScreen.clear();
        reachable = isReachable;
        m_delegate->notificationServiceDidChange();
    }

    NotificationCapabilities capabilitiesOffered { true, true, false };
    bool reachable { true };
    std::vector<Notification> onScreen;
    std::vector<std::string> withdrawn;
    Notification lastShown;
    int shownCount { 0 };

private:
    NotificationCentreDelegate* m_delegate { nullptr };
};
