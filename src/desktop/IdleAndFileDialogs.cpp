#include "desktop/IdleAndFileDialogs.h"

#include "desktop/DesktopIdleTime.h"
#include "desktop/GtkFilePanels.h"
#include "desktop/MainLoopIdleClock.h"
#include "desktop/PXFileDialogs.h"
#include "desktop/PortalFilePanels.h"
#include "desktop/UserIdleRegistration.h"
#include "log/Log.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <glib.h>

namespace {

// Tests only: PLIVOX_IDLE_MINUTE_MS shortens the page's idle minute (a whole number of
// milliseconds from 100 to 60000), so an end-to-end case sees idleness in seconds.
int64_t millisecondsPerMinute()
{
    const char* setting = g_getenv("PLIVOX_IDLE_MINUTE_MS");
    if (!setting)
        return UserIdleRegistration::minuteMS;
    guint64 value = 0;
    if (!g_ascii_string_to_unsigned(setting, 10, 100, UserIdleRegistration::minuteMS, &value, nullptr)) {
        Log::msg("PLIVOX_IDLE_MINUTE_MS is not a number of milliseconds from 100 to 60000; ignored.");
        return UserIdleRegistration::minuteMS;
    }
    Log::msgFormat("Test setting: an idle minute lasts %@ ms.", static_cast<long long>(value));
    return static_cast<int64_t>(value);
}

// The session bus the portal is asked on; without one every dialog is GTK's.
GRefPtr<GDBusConnection> sessionBus()
{
    GUniquePtr<GError> error;
    auto bus = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &GOutPtr(error)));
    if (!bus)
        Log::msgFormat("No session bus for the desktop portal (%@); file dialogs are GTK's.", error->message);
    return bus;
}

} // namespace

IdleAndFileDialogs::IdleAndFileDialogs(ScriptRunner& page, std::function<GtkWindow*()> window)
    : m_clock(std::make_unique<MainLoopIdleClock>())
    , m_idleTime(openDesktopIdleTime())
    , m_idle(std::make_unique<UserIdleRegistration>(
          IdleEnvironment { *m_clock, *m_idleTime }, page, millisecondsPerMinute()))
    , m_gtkFilePanels(std::make_unique<GtkFilePanels>(window))
    , m_filePanels(std::make_unique<PortalFilePanels>(sessionBus().get(), std::move(window), *m_gtkFilePanels))
    , m_fileDialogs(std::make_unique<PXFileDialogs>(*m_filePanels))
{
}

IdleAndFileDialogs::~IdleAndFileDialogs() = default;
