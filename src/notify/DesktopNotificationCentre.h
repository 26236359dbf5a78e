#pragma once

#include "notify/NotificationCentre.h"
#include "util/GRefPtr.h"

#include <cstdint>
#include <gio/gio.h>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

// The desktop's org.freedesktop.Notifications service on the session bus. Every call is
// asynchronous on the main context, so a stopped or slow service never holds the host.
//
// A notification on screen is known by the service instance that shows it (the unique name that
// owned the service's name when it was sent) and the number that instance gave it. When the name
// changes owner or loses it, what the old owner showed is forgotten without a report to the
// delegate (nobody can answer it any more), and the delegate is told to show again whatever it
// still holds. An answer that arrives after its notification was withdrawn or replaced, or after
// the owner changed, is closed on the service that gave it.
//
// Nothing is asked of the bus until the first notification; the first one waits until the owner
// is known and has told its capabilities, and so does every one after an owner change. At most a
// few Notify calls await their answer at once; the others wait their turn in the order raised,
// and one withdrawn while it waits is never sent.
class DesktopNotificationCentre final : public NotificationCentre {
public:
    explicit DesktopNotificationCentre(std::string applicationName);
    ~DesktopNotificationCentre() override;

    DesktopNotificationCentre(const DesktopNotificationCentre&) = delete;
    DesktopNotificationCentre& operator=(const DesktopNotificationCentre&) = delete;

    void setDelegate(NotificationCentreDelegate* delegate) override { m_delegate = delegate; }
    // The current owner's, once it has answered; none until then.
    NotificationCapabilities capabilities() override;
    // True when the notification is on its way: a service owns the name, or the first look for
    // one has not ended yet. Whether the service took it shows only later; false when no
    // service owns the name.
    bool show(const Notification&) override;
    void withdraw(const std::string& identifier) override;

    // Questions to the bus and the service not answered yet (tests wait until there are none;
    // closing asks for no answer).
    size_t unansweredCalls() const;

private:
    struct Entry {
        enum class State {
            Waiting, // to be sent: for the owner, its capabilities or a free call
            Sending, // Notify sent, its answer awaited
            Shown,
        };
        State state { State::Waiting };
        // What to send; while Sending, what replaces it once the answer is in.
        std::optional<Notification> notification;
        // While Waiting, its place in the queue; then the Notify call whose answer counts.
        uint64_t call { 0 };
        // The service's number: what is on screen now, what the call in flight or the waiting
        // notification replaces.
        uint32_t id { 0 };
    };
    struct CallContext;

    void connect();
    void ownerChanged(const std::string& owner);
    void capabilitiesAnswered(const std::string& owner, GVariant* answer);
    void sendWaiting();
    void send(const std::string& identifier, Entry&, const Notification&);
    void notifyAnswered(const CallContext&, GVariant* answer, const GError*);
    void handleNotifyAnswer(const CallContext&, GVariant* answer, const GError*);
    void closeOnService(const std::string& owner, uint32_t id);
    void forget(const std::string& identifier, Entry&);
    void signalReceived(const char* sender, const char* name, GVariant* parameters);
    void reportOutage(const char* reason);

    static void onBus(GObject*, GAsyncResult*, gpointer self) noexcept;
    static void onNameAppeared(GDBusConnection*, const char* name, const char* owner, gpointer self) noexcept;
    static void onNameVanished(GDBusConnection*, const char* name, gpointer self) noexcept;
    static void onCapabilities(GObject*, GAsyncResult*, gpointer call) noexcept;
    static void onNotify(GObject*, GAsyncResult*, gpointer call) noexcept;
    static void onSignal(GDBusConnection*, const char* sender, const char* path, const char* interface,
        const char* name, GVariant* parameters, gpointer self) noexcept;

    std::string m_applicationName;
    NotificationCentreDelegate* m_delegate { nullptr };
    // Cancelled when the centre goes: late answers then touch nothing of it.
    GRefPtr<GCancellable> m_cancellable;
    GRefPtr<GDBusConnection> m_bus;
    bool m_connecting { false };
    guint m_nameWatch { 0 };
    guint m_signalSubscription { 0 };
    // None until the bus has said whether the name has an owner; then the owner's unique name,
    // empty when there is none.
    std::optional<std::string> m_owner;
    // The current owner's, once it has answered.
    std::optional<NotificationCapabilities> m_capabilities;
    std::unordered_map<std::string, Entry> m_entries;
    // The current owner's numbers of what is on screen (or being replaced).
    std::unordered_map<uint32_t, std::string> m_identifiers;
    // The waiting ones by their place in the queue.
    std::map<uint64_t, std::string> m_waiting;
    uint64_t m_lastCall { 0 };
    size_t m_callsInFlight { 0 };
    size_t m_notifyCalls { 0 };
    bool m_serviceReachable { true };
};
