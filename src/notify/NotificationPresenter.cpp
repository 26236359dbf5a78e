/*
 * Tracks notifications from display to answer. m_notifications holds the handlers by identifier,
 * while the notification itself sits in m_delivered if the centre showed it, or in m_scheduled if
 * it could not. An answer, a close or a banner's timeout takes the notification out of its list
 * and passes it to notificationHandlerForNotification, which runs at most one handler. Taking it
 * out comes first, so a second report about the same notification finds nothing.
 */
#include "notify/NotificationPresenter.h"

#include "notify/NotificationCentre.h"
#include "notify/NotificationSounds.h"

#include <algorithm>

namespace {

bool valueEquals(const NotificationUserInfo& userInfo, const char* key, const std::string& expected)
{
    auto found = userInfo.find(key);
    // A missing key is no match, even when the expected value is empty.
    return found != userInfo.end() && found->second == expected;
}

} // namespace

NotificationPresenter::NotificationPresenter(NotificationCentre& centre, Timers& timers, NotificationSounds* sounds)
    : m_centre(centre)
    , m_timers(timers)
    , m_sounds(sounds)
{
    m_centre.setDelegate(this);
}

NotificationPresenter::~NotificationPresenter()
{
    // The centre holds a plain pointer to this presenter and must not call it once it is gone.
    m_centre.setDelegate(nullptr);
}

void NotificationPresenter::displayGenericNotificationWithTitle(
    Notification notification, NotificationHandlers handlers)
{
    // Displaying again under the same identifier replaces the record, so the earlier
    // notification's handlers are dropped without being called.
    m_notifications[notification.identifier] = NotificationRecord { std::move(handlers), notification.userInfo, {} };

    if (!notification.soundName.empty() && m_sounds) {
        // A service that plays sounds gets the file with the notification; a name that is not
        // found leaves soundFile empty. Otherwise the host plays the sound now, whether or not
        // show() succeeds.
        if (m_centre.capabilities().sound) {
            if (auto file = m_sounds->fileForSound(notification.soundName))
                notification.soundFile = *file;
        } else
            m_sounds->playNotificationSound(notification.soundName);
    }
    notification.deliveryDate = std::chrono::system_clock::now();

    // One entry per identifier: the centre shows the new one in place of the old.
    bool wasDelivered = false;
    takeFromLists(notification.identifier, wasDelivered);
    std::string identifier = notification.identifier;
    bool isBanner = notification.style == Notification::Style::Banner;
    if (m_centre.show(notification))
        m_delivered.push_back(std::move(notification));
    else
        m_scheduled.push_back(std::move(notification));

    // Also done when show() failed, so a banner that waits in m_scheduled runs out as well. The
    // identifier and style were copied above because the notification has been moved from.
    if (isBanner)
        scheduleBannerWithdrawal(identifier);
}

void NotificationPresenter::scheduleBannerWithdrawal(const std::string& identifier)
{
    // The handle is kept because dropping it cancels the timer; the key lets the task erase its
    // own entry.
    uint64_t key = m_nextWithdrawal++;
    m_bannerWithdrawals[key] = m_timers.runAfter(bannerLifetime, [this, key, identifier] {
        // Keep the identifier: dropping the handle may free this task's captures.
        std::string withdrawn = identifier; // NOLINT(performance-unnecessary-copy-initialization)
        m_bannerWithdrawals.erase(key);
        withdraw(withdrawn);
    });
}

void NotificationPresenter::notificationHandlerForNotification(const Notification& notification)
{
    auto found = m_notifications.find(notification.identifier);
    if (found == m_notifications.end())
        return;
    // Moved out and erased before the handler runs: the handler may display or remove
    // notifications, which changes m_notifications, and a second hand-over must find no record.
    NotificationRecord record = std::move(found->second);
    m_notifications.erase(found);

    // The default for whatever was neither the action button nor a click on the body, such as a
    // banner's timeout.
    const NotificationHandlers::Handler* handler = &record.handlers.closeHandler;
    if (record.activationType == ActivationType::ActionButtonClicked)
        handler = &record.handlers.actionHandler;
    else if (record.activationType == ActivationType::ContentsClicked)
        handler = &record.handlers.clickHandler;
    if (*handler)
        (*handler)(notification);
}

void NotificationPresenter::removeNotificationsForCriteria(const Criteria& criteria)
{
    // Records go first, so the withdrawals below find none and run no handlers: removing a chat's
    // notifications sends no decline.
    std::erase_if(m_notifications, [&](const auto& entry) { return criteria(entry.second.userInfo); });

    // Identifiers are gathered before withdrawing, because withdraw() erases from the lists being
    // walked.
    std::vector<std::string> matching;
    for (auto* list : { &m_scheduled, &m_delivered }) {
        for (auto& notification : *list) {
            if (criteria(notification.userInfo))
                matching.push_back(notification.identifier);
        }
    }
    for (auto& identifier : matching)
        withdraw(identifier);
}

void NotificationPresenter::removeNotificationsForAccount(const std::string& accountName)
{
    removeNotificationsForCriteria(
        [&](const NotificationUserInfo& userInfo) { return valueEquals(userInfo, "accountName", accountName); });
}

void NotificationPresenter::removeNotificationsForChatObjectID(const std::string& chatObjectID)
{
    removeNotificationsForCriteria(
        [&](const NotificationUserInfo& userInfo) { return valueEquals(userInfo, "chatObjectID", chatObjectID); });
}

void NotificationPresenter::removeNotificationsForAccount(
    const std::string& accountName, const std::string& chatObjectID)
{
    removeNotificationsForCriteria([&](const NotificationUserInfo& userInfo) {
        return valueEquals(userInfo, "accountName", accountName) && valueEquals(userInfo, "chatObjectID", chatObjectID);
    });
}

void NotificationPresenter::withdrawAllNotifications()
{
    removeNotificationsForCriteria([](const NotificationUserInfo&) { return true; });
    // Dropping the handles cancels the pending timeouts, which have nothing left to withdraw.
    m_bannerWithdrawals.clear();
}

const NotificationRecord* NotificationPresenter::recordForIdentifier(const std::string& identifier) const
{
    // The pointer is borrowed and ends with the record, which a hand-over or a removal erases.
    auto found = m_notifications.find(identifier);
    return found == m_notifications.end() ? nullptr : &found->second;
}

void NotificationPresenter::didActivateNotification(const std::string& identifier, ActivationType type)
{
    auto found = m_notifications.find(identifier);
    if (found != m_notifications.end())
        found->second.activationType = type;
    // Recorded first: the hand-over that the withdrawal starts chooses by it. A notification
    // the host knows nothing of is taken off the screen all the same.
    bool wasDelivered = false;
    auto notification = takeFromLists(identifier, wasDelivered);
    m_centre.withdraw(identifier);
    if (notification)
        notificationHandlerForNotification(*notification);
}

void NotificationPresenter::didDismissNotification(const std::string& identifier)
{
    bool wasDelivered = false;
    auto notification = takeFromLists(identifier, wasDelivered);
    // Asked for even when neither list holds the identifier, as in didActivateNotification; the
    // handler needs a listed notification.
    m_centre.withdraw(identifier);
    if (notification)
        notificationHandlerForNotification(*notification);
}

void NotificationPresenter::didCloseNotification(const std::string& identifier)
{
    bool wasDelivered = false;
    // The centre is not asked to withdraw, since the notification has already left the screen.
    if (auto notification = takeFromLists(identifier, wasDelivered))
        notificationHandlerForNotification(*notification);
}

void NotificationPresenter::notificationServiceDidChange()
{
    // Both lists are emptied before showing starts, so the loop can refill them according to what
    // the new service accepts.
    std::vector<Notification> pending = m_delivered.takeAll();
    for (auto& notification : m_scheduled.takeAll())
        pending.push_back(std::move(notification));
    // Restores the order of display across the two lists: delivered at 10:00 and 10:05 and
    // scheduled at 10:02 are shown as 10:00, 10:02, 10:05. The dates are not renewed, and equal
    // ones keep delivered before scheduled.
    std::stable_sort(pending.begin(), pending.end(),
        [](const Notification& a, const Notification& b) { return a.deliveryDate < b.deliveryDate; });
    for (auto& notification : pending) {
        if (m_centre.show(notification))
            m_delivered.push_back(std::move(notification));
        else
            m_scheduled.push_back(std::move(notification));
    }
}

std::optional<Notification> NotificationPresenter::takeFromLists(const std::string& identifier, bool& wasDelivered)
{
    if (auto notification = m_delivered.take(identifier)) {
        wasDelivered = true;
        return notification;
    }
    wasDelivered = false;
    return m_scheduled.take(identifier);
}

void NotificationPresenter::withdraw(const std::string& identifier)
{
    bool wasDelivered = false;
    auto notification = takeFromLists(identifier, wasDelivered);
    if (!notification)
        return;
    // A scheduled notification is not on screen, so there is nothing for the centre to take away.
    if (wasDelivered)
        m_centre.withdraw(identifier);
    // A timeout counts as an answer too: for an auto-accepted chat the close command goes to the
    // chat.
    notificationHandlerForNotification(*notification);
}
