/*
 * Picks one source of idle time, moving on to the next when an open() returns null. The kind of
 * display splits the choice first, and the Wayland branch never goes on to the X11 one. NoIdleTime
 * ends both branches, so the caller gets an object either way.
 */
#include "desktop/DesktopIdleTime.h"

#include "desktop/DisplayBackend.h"
#include "desktop/ExtIdleNotifyIdleTime.h"
#include "desktop/MutterIdleTime.h"
#include "desktop/XScreenSaverIdleTime.h"
#include "log/Log.h"
#include "util/GUniquePtr.h"

#include <cstdlib>
#include <gdk/gdk.h>

namespace {

// Answers within the call itself, with zero idle time, which reads as a user active right now.
class NoIdleTime final : public SystemIdleTime {
public:
    void queryIdleTime(Answer answer) override { answer(0); }
};

} // namespace

std::unique_ptr<SystemIdleTime> openDesktopIdleTime()
{
    GdkDisplay* display = gdk_display_get_default();
    bool wayland = display ? isWaylandDisplay(display) : getenv("WAYLAND_DISPLAY") != nullptr;
    if (wayland) {
        // An X server beside the compositor (Xwayland) sees only its own clients' input, so it
        // is no stand-in here.
        GUniquePtr<GError> error;
        GRefPtr<GDBusConnection> bus = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &GOutPtr(error)));
        if (auto idleTime = MutterIdleTime::open(bus.get()))
            return idleTime;
        // display is null here when only WAYLAND_DISPLAY led to this branch; this open() then
        // returns null.
        if (auto idleTime = ExtIdleNotifyIdleTime::open(display))
            return idleTime;
        Log::msg("No idle time on this Wayland desktop (the compositor offers neither an idle monitor nor idle "
                 "notifications); the user is always reported active.");
        return std::make_unique<NoIdleTime>();
    }
    const char* name = display ? gdk_display_get_name(display) : getenv("DISPLAY");
    if (name) {
        if (auto idleTime = XScreenSaverIdleTime::open(name))
            return idleTime;
    }
    Log::msg("No idle time on this desktop (no X server with the screen-saver extension); the user is always "
             "reported active.");
    return std::make_unique<NoIdleTime>();
}
