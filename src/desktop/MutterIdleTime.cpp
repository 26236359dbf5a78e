#include "desktop/MutterIdleTime.h"

#include "util/Boundary.h"
#include "util/GUniquePtr.h"

#include <limits>

namespace {

constexpr const char* s_busName = "org.gnome.Mutter.IdleMonitor";
// Shorter than the active monitor's poll, so a frozen compositor costs each poll its answer
// and calls never pile up.
constexpr int s_callTimeoutMS = 500;

} // namespace

std::unique_ptr<MutterIdleTime> MutterIdleTime::open(GDBusConnection* sessionBus)
{
    if (!sessionBus)
        return nullptr;
    // Asks the bus, not the compositor, whether the monitor is there.
    auto owned = adoptGRef(g_dbus_connection_call_sync(sessionBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", s_busName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    gboolean hasOwner = FALSE;
    if (owned)
        g_variant_get(owned.get(), "(b)", &hasOwner);
    if (!hasOwner)
        return nullptr;
    return std::unique_ptr<MutterIdleTime>(new MutterIdleTime(sessionBus));
}

MutterIdleTime::MutterIdleTime(GDBusConnection* bus)
    : m_bus(bus)
    , m_cancellable(adoptGRef(g_cancellable_new()))
    , m_watches(bus)
{
}

MutterIdleTime::~MutterIdleTime()
{
    // A reply still on its way is dropped unread (see replied()).
    g_cancellable_cancel(m_cancellable.get());
}

void MutterIdleTime::queryIdleTime(Answer answer)
{
    m_waiting.push_back(std::move(answer));
    if (m_waiting.size() > 1)
        return;
    g_dbus_connection_call(m_bus.get(), s_busName, "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
        "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, s_callTimeoutMS,
        m_cancellable.get(), replied, this);
}

void MutterIdleTime::replied(GObject* connection, GAsyncResult* result, gpointer data) noexcept
{
    GUniquePtr<GError> error;
    auto reply = adoptGRef(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &GOutPtr(error)));
    // Cancelled only by the destructor: the source is gone.
    if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    auto* self = static_cast<MutterIdleTime*>(data);
    atBoundary("Reading the compositor's idle time", [&] {
        if (!reply) {
            self->m_failures.failed(
                std::string("The compositor's idle monitor did not answer: ") + (error ? error->message : "no reply"));
            self->answerAll(std::nullopt);
            return;
        }
        self->m_failures.succeeded();
        guint64 idle = 0;
        g_variant_get(reply.get(), "(t)", &idle);
        self->answerAll(idle > static_cast<guint64>(std::numeric_limits<int64_t>::max())
                ? std::numeric_limits<int64_t>::max()
                : static_cast<int64_t>(idle));
    });
}

void MutterIdleTime::answerAll(std::optional<int64_t> milliseconds)
{
    // Taken out first: an answer may ask again.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& answer : waiting)
        answer(milliseconds);
}
