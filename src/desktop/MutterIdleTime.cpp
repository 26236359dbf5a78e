#include "desktop/MutterIdleTime.h"

#include "log/Log.h"
#include "util/GUniquePtr.h"

#include <limits>

namespace {

constexpr int s_callTimeoutMS = 500;

} // namespace

std::unique_ptr<MutterIdleTime> MutterIdleTime::open(GDBusConnection* sessionBus)
{
    if (!sessionBus)
        return nullptr;
    std::unique_ptr<MutterIdleTime> idleTime(new MutterIdleTime(sessionBus));
    int64_t milliseconds = 0;
    if (!idleTime->query(milliseconds))
        return nullptr;
    return idleTime;
}

MutterIdleTime::MutterIdleTime(GDBusConnection* bus)
    : m_bus(bus)
{
}

bool MutterIdleTime::query(int64_t& milliseconds)
{
    GUniquePtr<GError> error;
    auto reply = adoptGRef(g_dbus_connection_call_sync(m_bus.get(), "org.gnome.Mutter.IdleMonitor",
        "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", "GetIdletime", nullptr,
        G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, s_callTimeoutMS, nullptr, &GOutPtr(error)));
    if (!reply) {
        if (!m_failureLogged)
            Log::msgFormat("The compositor's idle monitor did not answer: %@", std::string(error->message));
        m_failureLogged = true;
        return false;
    }
    guint64 idle = 0;
    g_variant_get(reply.get(), "(t)", &idle);
    milliseconds = idle > static_cast<guint64>(std::numeric_limits<int64_t>::max())
        ? std::numeric_limits<int64_t>::max()
        : static_cast<int64_t>(idle);
    return true;
}

int64_t MutterIdleTime::systemIdleTimeMS()
{
    int64_t milliseconds = 0;
    return query(milliseconds) ? milliseconds : 0;
}
