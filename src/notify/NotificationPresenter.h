#pragma once

#include "notify/Notification.h"
#include "notify/NotificationCentreDelegate.h"
#include "notify/NotificationHandlers.h"
#include "notify/NotificationList.h"
#include "notify/NotificationRecord.h"
#include "notify/Timers.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class NotificationCentre;
class NotificationSounds;

// Shows notifications and runs exactly one of each one's three handlers when it leaves the
// centre: the action handler after the action button, the click handler after a click on the
// body, the close handler after anything else. The desktop's service reports only what is
// done on screen, so the host keeps its own lists of what it has scheduled and delivered; a
// notification leaves them when the service says it closed or when the host withdraws it, and
// that is when its handler is chosen. Everything runs on the main thread.
class NotificationPresenter final : public NotificationCentreDelegate {
public:
    using Criteria = std::function<bool(const NotificationUserInfo&)>;

    static constexpr std::chrono::milliseconds bannerLifetime { 5000 };

    NotificationPresenter(NotificationCentre&, Timers&, NotificationSounds* = nullptr);
    ~NotificationPresenter() override;

    NotificationPresenter(const NotificationPresenter&) = delete;
    NotificationPresenter& operator=(const NotificationPresenter&) = delete;

    // Replaces any record and any notification on screen under the same identifier. A banner is
    // withdrawn by identifier after bannerLifetime.
    void displayGenericNotificationWithTitle(Notification, NotificationHandlers);

    // Runs the handler that the recorded activation chooses, once; nothing without a record.
    void notificationHandlerForNotification(const Notification&);

    // Drops the matching records first, so withdrawing their notifications runs no handler.
    void removeNotificationsForCriteria(const Criteria&);
    void removeNotificationsForAccount(const std::string& accountName);
    void removeNotificationsForChatObjectID(const std::string& chatObjectID);
    void removeNotificationsForAccount(const std::string& accountName, const std::string& chatObjectID);
    // Takes every notification away and runs no handler (the host is quitting).
    void withdrawAllNotifications();

    const NotificationList& scheduledNotifications() const { return m_scheduled; }
    const NotificationList& deliveredNotifications() const { return m_delivered; }
    const NotificationRecord* recordForIdentifier(const std::string&) const;
    size_t recordCount() const { return m_notifications.size(); }

    // NotificationCentreDelegate
    void didActivateNotification(const std::string& identifier, ActivationType) override;
    void didDismissNotification(const std::string& identifier) override;
    void didCloseNotification(const std::string& identifier) override;
    // Shows every notification of both lists again, in the order they were raised; no handler runs.
    void notificationServiceDidChange() override;

private:
    // Takes the notification out of the host's lists; none when it is in neither.
    std::optional<Notification> takeFromLists(const std::string& identifier, bool& wasDelivered);
    // The host's own withdrawal: out of the lists, off the screen, then the hand-over.
    void withdraw(const std::string& identifier);
    void scheduleBannerWithdrawal(const std::string& identifier);

    NotificationCentre& m_centre;
    Timers& m_timers;
    NotificationSounds* m_sounds;
    std::unordered_map<std::string, NotificationRecord> m_notifications;
    // Shown while the service could not be reached: the host still withdraws them itself, and
    // shows them when a service appears.
    NotificationList m_scheduled;
    NotificationList m_delivered;
    std::map<uint64_t, std::unique_ptr<Timers::Handle>> m_bannerWithdrawals;
    uint64_t m_nextWithdrawal { 0 };
};
