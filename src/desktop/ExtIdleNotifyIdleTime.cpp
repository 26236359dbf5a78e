/*
 * Derives idle time from the compositor's ext-idle-notify events. open() takes GDK's default seat,
 * binds the notifier through the registry and wraps it in WaylandIdleNotifications, on which a
 * NotifiedIdleTime is built together with a clock. Each notifyAfter() makes one protocol object
 * whose idled and resumed events run the two callbacks. Those events travel on the toolkit's
 * queue, so the callbacks run when that queue is dispatched.
 */
#include "desktop/ExtIdleNotifyIdleTime.h"

#include "util/Boundary.h"

#include "ext-idle-notify-v1-client-protocol.h"

#include <algorithm>
#include <cstring>
#include <gdk/wayland/gdkwayland.h>

// Owns the notifier and destroys it at the end; the seat belongs to GDK and is only borrowed.
class WaylandIdleNotifications final : public IdleNotifications {
public:
    WaylandIdleNotifications(ext_idle_notifier_v1* notifier, wl_seat* seat)
        : m_notifier(notifier)
        , m_seat(seat)
    {
    }
    ~WaylandIdleNotifications() override { ext_idle_notifier_v1_destroy(m_notifier); }
    WaylandIdleNotifications(const WaylandIdleNotifications&) = delete;
    WaylandIdleNotifications& operator=(const WaylandIdleNotifications&) = delete;

    std::unique_ptr<Notification> notifyAfter(
        int64_t timeoutMS, std::function<void()> idled, std::function<void()> resumed) override;

private:
    ext_idle_notifier_v1* m_notifier;
    wl_seat* m_seat;
};

namespace {

// Ties one protocol notification to this object's lifetime. The listener is given a raw pointer to
// the object, so it must stay at one address, and destroying the proxy ends its events.
class WaylandNotification final : public IdleNotifications::Notification {
public:
    WaylandNotification(
        ext_idle_notification_v1* notification, std::function<void()> idled, std::function<void()> resumed)
        : m_notification(notification)
        , m_idled(std::move(idled))
        , m_resumed(std::move(resumed))
    {
        ext_idle_notification_v1_add_listener(m_notification, &s_listener, this);
    }
    // The proxy may go inside its own listener: the Wayland library holds it while it dispatches.
    ~WaylandNotification() override { ext_idle_notification_v1_destroy(m_notification); }
    WaylandNotification(const WaylandNotification&) = delete;
    WaylandNotification& operator=(const WaylandNotification&) = delete;

private:
    // Copied before they run: either may destroy this notification.
    static void idled(void* self, ext_idle_notification_v1*) noexcept
    {
        atBoundary("Reading the compositor's idle notification", [&] {
            auto run = static_cast<WaylandNotification*>(self)->m_idled;
            run();
        });
    }
    static void resumed(void* self, ext_idle_notification_v1*) noexcept
    {
        atBoundary("Reading the compositor's idle notification", [&] {
            auto run = static_cast<WaylandNotification*>(self)->m_resumed;
            run();
        });
    }
    // Must follow the protocol's event order, idled then resumed. Both handlers have the same
    // signature, so a swap would still compile.
    static constexpr ext_idle_notification_v1_listener s_listener = { idled, resumed };

    ext_idle_notification_v1* m_notification;
    std::function<void()> m_idled;
    std::function<void()> m_resumed;
};

// The notifier's name among the compositor's globals, 0 when it offers none.
struct Globals {
    uint32_t notifier { 0 };
};

void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) noexcept
{
    if (!std::strcmp(interface, ext_idle_notifier_v1_interface.name))
        static_cast<Globals*>(data)->notifier = name;
}

// Nothing to do, but the entry must exist: libwayland aborts when an event finds a null handler.
void globalRemoved(void*, wl_registry*, uint32_t) noexcept
{
}

constexpr wl_registry_listener s_registryListener = { global, globalRemoved };

// Binds the notifier with a round trip on a queue of its own, so the toolkit's events are not
// dispatched from here; the notifier then joins the toolkit's queue, whose source brings its
// notifications' events.
ext_idle_notifier_v1* bindNotifier(wl_display* display)
{
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    // A new proxy inherits the queue of the one it is made from, so the registry starts out on the
    // private queue. Moving the registry only after its creation would leave a gap in which its
    // events could land on the default queue.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    Globals globals;
    wl_registry_add_listener(registry, &s_registryListener, &globals);
    ext_idle_notifier_v1* notifier = nullptr;
    // The listener fills globals during this round trip; a negative result means the connection
    // failed.
    if (wl_display_roundtrip_queue(display, queue) >= 0 && globals.notifier) {
        notifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, globals.notifier, &ext_idle_notifier_v1_interface, 1));
        // Null selects the display's default queue. The move has to come before the private queue
        // is destroyed, and notifications later made from the notifier inherit the default queue.
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(notifier), nullptr);
    }
    // The registry and the wrapper go before the queue they are attached to. The registry's
    // listener also points at globals, which ends with this function.
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return notifier;
}

} // namespace

std::unique_ptr<IdleNotifications::Notification> WaylandIdleNotifications::notifyAfter(
    int64_t timeoutMS, std::function<void()> idled, std::function<void()> resumed)
{
    // Clamped while still 64 bits wide, because the cast alone would wrap: -1 would become
    // 4294967295 where the clamp gives 0.
    auto timeout = static_cast<uint32_t>(std::clamp<int64_t>(timeoutMS, 0, maximumTimeoutMS));
    return std::make_unique<WaylandNotification>(
        ext_idle_notifier_v1_get_idle_notification(m_notifier, timeout, m_seat), std::move(idled), std::move(resumed));
}

std::unique_ptr<ExtIdleNotifyIdleTime> ExtIdleNotifyIdleTime::open(GdkDisplay* display)
{
    if (!display || !GDK_IS_WAYLAND_DISPLAY(display))
        return nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    wl_seat* waylandSeat = seat ? gdk_wayland_seat_get_wl_seat(seat) : nullptr;
    if (!waylandSeat)
        return nullptr;
    ext_idle_notifier_v1* notifier = bindNotifier(gdk_wayland_display_get_wl_display(display));
    if (!notifier)
        return nullptr;
    return std::unique_ptr<ExtIdleNotifyIdleTime>(
        new ExtIdleNotifyIdleTime(std::make_unique<WaylandIdleNotifications>(notifier, waylandSeat)));
}

// NotifiedIdleTime is built from m_clock and *m_notifications, so both must be initialised before
// m_idleTime. The order of declaration in the class decides that, not the order of this list.
ExtIdleNotifyIdleTime::ExtIdleNotifyIdleTime(std::unique_ptr<WaylandIdleNotifications> notifications)
    : m_notifications(std::move(notifications))
    , m_idleTime(std::make_unique<NotifiedIdleTime>(m_clock, *m_notifications))
{
}

// Defaulted here, where WaylandIdleNotifications is a complete type; std::unique_ptr cannot delete
// an incomplete one.
ExtIdleNotifyIdleTime::~ExtIdleNotifyIdleTime() = default;
