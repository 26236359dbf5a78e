#include "notify/DesktopNotificationCentre.h"

#include "log/Log.h"
#include "notify/NotificationCentreDelegate.h"
#include "notify/NotificationText.h"
#include "util/Boundary.h"
#include "util/GUniquePtr.h"

#include <cstring>

namespace {

constexpr const char* s_actionKey = "action";
constexpr const char* s_otherKey = "other";
constexpr const char* s_defaultKey = "default";

struct CapabilityListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_free); }
};

} // namespace

DesktopNotificationCentre::DesktopNotificationCentre(std::string applicationName)
    : m_applicationName(std::move(applicationName))
{
}

DesktopNotificationCentre::~DesktopNotificationCentre()
{
    if (m_eventSource)
        g_source_remove(m_eventSource);
    // What stays on screen outlives the host; its actions and signals must not reach it.
    for (auto& entry : m_shown)
        forget(entry.second);
}

bool DesktopNotificationCentre::ensureInitialized()
{
    if (!notify_is_initted() && !notify_init(m_applicationName.c_str()))
        return false;
    if (m_capabilities)
        return true;
    GUniquePtr<char> name, vendor, version, specVersion;
    if (!notify_get_server_info(&GOutPtr(name), &GOutPtr(vendor), &GOutPtr(version), &GOutPtr(specVersion)))
        return false;
    NotificationCapabilities capabilities;
    std::unique_ptr<GList, CapabilityListDeleter> list(notify_get_server_caps());
    for (GList* item = list.get(); item; item = item->next) {
        auto* capability = static_cast<const char*>(item->data);
        if (!strcmp(capability, "actions"))
            capabilities.actions = true;
        else if (!strcmp(capability, "body-markup"))
            capabilities.bodyMarkup = true;
        else if (!strcmp(capability, "sound"))
            capabilities.sound = true;
    }
    m_capabilities = capabilities;
    return true;
}

NotificationCapabilities DesktopNotificationCentre::capabilities()
{
    ensureInitialized();
    return m_capabilities.value_or(NotificationCapabilities {});
}

bool DesktopNotificationCentre::show(const Notification& notification)
{
    bool initialized = ensureInitialized();
    NotificationCapabilities capabilities = m_capabilities.value_or(NotificationCapabilities {});
    std::string body = notificationBody(notification, capabilities.bodyMarkup ? BodyMarkup::Markup : BodyMarkup::Plain);

    auto found = m_shown.find(notification.identifier);
    if (found == m_shown.end()) {
        Shown shown { adoptGRef(notify_notification_new(notification.title.c_str(), body.c_str(), nullptr)), 0 };
        shown.closedHandler = g_signal_connect(shown.notification.get(), "closed", G_CALLBACK(onClosed), this);
        found = m_shown.emplace(notification.identifier, std::move(shown)).first;
    } else {
        // The same object again: the service replaces what it shows under that id.
        notify_notification_update(found->second.notification.get(), notification.title.c_str(), body.c_str(), nullptr);
        notify_notification_clear_actions(found->second.notification.get());
        notify_notification_clear_hints(found->second.notification.get());
    }
    NotifyNotification* shown = found->second.notification.get();

    bool isAlert = notification.style == Notification::Style::Alert;
    notify_notification_set_urgency(shown, isAlert ? NOTIFY_URGENCY_CRITICAL : NOTIFY_URGENCY_NORMAL);
    notify_notification_set_timeout(shown, isAlert ? NOTIFY_EXPIRES_NEVER : NOTIFY_EXPIRES_DEFAULT);
    if (capabilities.actions) {
        notify_notification_add_action(shown, s_defaultKey, "Open", onAction, this, nullptr);
        if (isAlert) {
            notify_notification_add_action(
                shown, s_actionKey, notification.actionButtonTitle.value_or("OK").c_str(), onAction, this, nullptr);
            notify_notification_add_action(
                shown, s_otherKey, notification.otherButtonTitle.value_or("Close").c_str(), onAction, this, nullptr);
        }
    }
    if (!notification.soundFile.empty())
        notify_notification_set_hint(shown, "sound-file", g_variant_new_string(notification.soundFile.c_str()));

    GUniquePtr<GError> error;
    if (initialized && notify_notification_show(shown, &GOutPtr(error))) {
        m_serviceReachable = true;
        return true;
    }
    if (m_serviceReachable) {
        Log::msgFormat("Desktop notifications: the notification service is not reachable (%@); the host keeps "
                       "its notifications until it is back.",
            error ? error->message : "no answer");
        m_serviceReachable = false;
    }
    // Shown nowhere: a later show under the identifier starts afresh.
    forget(found->second);
    m_shown.erase(found);
    return false;
}

void DesktopNotificationCentre::withdraw(const std::string& identifier)
{
    auto found = m_shown.find(identifier);
    if (found == m_shown.end())
        return;
    Shown shown = std::move(found->second);
    m_shown.erase(found);
    forget(shown);
    // The outcome is not examined: a service that already closed it answers with an error.
    GUniquePtr<GError> error;
    notify_notification_close(shown.notification.get(), &GOutPtr(error));
}

void DesktopNotificationCentre::forget(Shown& shown)
{
    if (!shown.notification)
        return;
    if (shown.closedHandler)
        g_signal_handler_disconnect(shown.notification.get(), shown.closedHandler);
    shown.closedHandler = 0;
    notify_notification_clear_actions(shown.notification.get());
}

std::optional<std::string> DesktopNotificationCentre::identifierOf(NotifyNotification* notification) const
{
    for (auto& [identifier, shown] : m_shown) {
        if (shown.notification.get() == notification)
            return identifier;
    }
    return std::nullopt;
}

void DesktopNotificationCentre::queue(NotifyNotification* notification, EventKind kind)
{
    auto identifier = identifierOf(notification);
    if (!identifier)
        return;
    m_events.push_back({ kind, *identifier, GRefPtr<NotifyNotification>(notification) });
    if (!m_eventSource)
        m_eventSource = g_idle_add(onDeliverEvents, this);
}

void DesktopNotificationCentre::deliverEvents()
{
    while (!m_events.empty()) {
        Event event = std::move(m_events.front());
        m_events.pop_front();
        auto found = m_shown.find(event.identifier);
        if (found == m_shown.end() || found->second.notification != event.source)
            continue;
        if (event.kind == EventKind::Closed) {
            forget(found->second);
            m_shown.erase(found);
        }
        if (!m_delegate)
            continue;
        switch (event.kind) {
        case EventKind::Action:
            m_delegate->didActivateNotification(event.identifier, ActivationType::ActionButtonClicked);
            break;
        case EventKind::Click:
            m_delegate->didActivateNotification(event.identifier, ActivationType::ContentsClicked);
            break;
        case EventKind::Dismiss:
            m_delegate->didDismissNotification(event.identifier);
            break;
        case EventKind::Closed:
            m_delegate->didCloseNotification(event.identifier);
            break;
        }
    }
}

void DesktopNotificationCentre::onAction(NotifyNotification* notification, char* action, gpointer self) noexcept
{
    atBoundary("A notification action", [&] {
        auto* centre = static_cast<DesktopNotificationCentre*>(self);
        if (!strcmp(action, s_actionKey))
            centre->queue(notification, EventKind::Action);
        else if (!strcmp(action, s_otherKey))
            centre->queue(notification, EventKind::Dismiss);
        else if (!strcmp(action, s_defaultKey))
            centre->queue(notification, EventKind::Click);
    });
}

void DesktopNotificationCentre::onClosed(NotifyNotification* notification, gpointer self) noexcept
{
    atBoundary("A notification closed",
        [&] { static_cast<DesktopNotificationCentre*>(self)->queue(notification, EventKind::Closed); });
}

gboolean DesktopNotificationCentre::onDeliverEvents(gpointer self) noexcept
{
    auto* centre = static_cast<DesktopNotificationCentre*>(self);
    centre->m_eventSource = 0;
    atBoundary("Delivering notification events", [&] { centre->deliverEvents(); });
    return G_SOURCE_REMOVE;
}
