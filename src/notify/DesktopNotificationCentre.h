#pragma once

#include "notify/NotificationCentre.h"
#include "util/GRefPtr.h"

#include <deque>
#include <glib.h>
#include <libnotify/notify.h>
#include <optional>
#include <string>
#include <unordered_map>

// The desktop's org.freedesktop.Notifications service, through libnotify. An alert gets the
// action button ("action"), the dismissing button ("other"), critical urgency and no expiry;
// a click on the body is the "default" action. What the service reports (an action, a close)
// is handled from the main loop after libnotify's own signal handler has returned, so the
// presenter may withdraw the notification in answer.
class DesktopNotificationCentre final : public NotificationCentre {
public:
    explicit DesktopNotificationCentre(std::string applicationName);
    ~DesktopNotificationCentre() override;

    DesktopNotificationCentre(const DesktopNotificationCentre&) = delete;
    DesktopNotificationCentre& operator=(const DesktopNotificationCentre&) = delete;

    void setDelegate(NotificationCentreDelegate* delegate) override { m_delegate = delegate; }
    // Read from the service once, the first time it answers.
    NotificationCapabilities capabilities() override;
    bool show(const Notification&) override;
    void withdraw(const std::string& identifier) override;

private:
    struct Shown {
        GRefPtr<NotifyNotification> notification;
        gulong closedHandler { 0 };
    };
    enum class EventKind { Action, Click, Dismiss, Closed };
    struct Event {
        EventKind kind;
        std::string identifier;
        // An event of an object that has since been withdrawn or replaced is dropped.
        GRefPtr<NotifyNotification> source;
    };

    bool ensureInitialized();
    void forget(Shown&);
    std::optional<std::string> identifierOf(NotifyNotification*) const;
    void queue(NotifyNotification*, EventKind);
    void deliverEvents();

    static void onAction(NotifyNotification*, char* action, gpointer self) noexcept;
    static void onClosed(NotifyNotification*, gpointer self) noexcept;
    static gboolean onDeliverEvents(gpointer self) noexcept;

    std::string m_applicationName;
    NotificationCentreDelegate* m_delegate { nullptr };
    std::optional<NotificationCapabilities> m_capabilities;
    std::unordered_map<std::string, Shown> m_shown;
    std::deque<Event> m_events;
    guint m_eventSource { 0 };
    bool m_serviceReachable { true };
};
