/*
 * Ties the delegate's life to a GtkApplication. Startup makes the delegate through the factory and
 * builds its window, the first activation finishes the launch, later ones present the window, and
 * shutdown deletes the delegate. Signals become quit requests to the delegate. In a second launch,
 * add_platform_data packs an activation token in the new process, and before_emit uses it in the
 * running one before the activation is handled.
 */
#include "app/PDApplication.h"

#include "app/ActivationToken.h"
#include "app/PXAppDelegate.h"
#include "log/Log.h"
#include "util/Boundary.h"
#include "util/GRefPtr.h"

#include <glib-unix.h>

struct _PDApplication {
    GtkApplication parent;
    PXAppDelegateFactory factory;
    void* factoryData;
    // Owned here; null before startup, after a failed startup and from shutdown on, so callers
    // have to check it.
    PXAppDelegate* delegate;
    // Tells the first activation, which ends the launch, from later ones, which come from further
    // launches.
    bool finishedLaunching;
    bool startupFailed;
};

G_DEFINE_FINAL_TYPE(PDApplication, pd_application, GTK_TYPE_APPLICATION)

namespace {

gboolean onTerminateSignal(gpointer data) noexcept
{
    auto* self = PD_APPLICATION(data);
    atBoundary("A quit request by signal", [&] {
        Log::msgFormat("Quit requested by a signal.");
        // The delegate gets to run its own quit procedure; without one there is nothing to ask, so
        // the loop is ended directly.
        if (self->delegate)
            self->delegate->requestTermination();
        else
            g_application_quit(G_APPLICATION(self));
    });
    // Keeps the source installed, so a second signal also arrives here instead of having its
    // default effect.
    return G_SOURCE_CONTINUE;
}

// Without one the toolkit would warn at every start that it could not register.
gboolean sessionManagerIsRunning()
{
    auto bus = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return FALSE;
    // Asks the bus whether the name has an owner, which does not start the service. The call
    // blocks for at most 2000 milliseconds.
    auto reply = adoptGRef(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.gnome.SessionManager"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    // Stays FALSE when the call fails or times out, so the application then starts unregistered.
    gboolean running = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &running);
    return running;
}

void pdApplicationStartup(GApplication* application) noexcept
{
    // The parent class goes first: it sets up GTK, which the factory and the window need.
    G_APPLICATION_CLASS(pd_application_parent_class)->startup(application);
    auto* self = PD_APPLICATION(application);
    // GIO ends a program whose session bus goes away (it raises SIGTERM); the host outlives a
    // restarted bus instead, its window and page working on.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application))
        g_dbus_connection_set_exit_on_close(bus, FALSE);
    bool started = atBoundary(
        "Starting up",
        [&] {
            self->delegate = self->factory(GTK_APPLICATION(application), self->factoryData);
            g_unix_signal_add(SIGTERM, onTerminateSignal, self);
            g_unix_signal_add(SIGINT, onTerminateSignal, self);
            g_unix_signal_add(SIGHUP, onTerminateSignal, self);
            self->delegate->awakeFromNib();
            return true;
        },
        false);
    if (!started) {
        // Without its window the host is of no use: it ends with a failure status.
        Log::msg("Plivox Desktop could not start and quits.");
        // The pointer is cleared before the destructor runs, so nothing called from there finds a
        // half-destroyed delegate. If the factory itself failed, the pointer is null and the
        // delete does nothing.
        delete std::exchange(self->delegate, nullptr);
        self->startupFailed = true;
        g_application_quit(application);
    }
}

void pdApplicationActivate(GApplication* application) noexcept
{
    auto* self = PD_APPLICATION(application);
    // After a failed startup an activation can still follow, before the requested quit takes
    // effect.
    if (!self->delegate)
        return;
    atBoundary("Activating the application", [&] {
        if (!self->finishedLaunching) {
            self->finishedLaunching = true;
            self->delegate->applicationDidFinishLaunching();
            return;
        }
        // Launched again: bring the running host's window forward.
        if (auto* window = self->delegate->window())
            gtk_window_present(window);
    });
}

void pdApplicationAddPlatformData(GApplication* application, GVariantBuilder* builder) noexcept
{
    G_APPLICATION_CLASS(pd_application_parent_class)->add_platform_data(application, builder);
    atBoundary("Handing over to the running host", [&] { addActivationToken(builder); });
}

void pdApplicationBeforeEmit(GApplication* application, GVariant* platformData) noexcept
{
    G_APPLICATION_CLASS(pd_application_parent_class)->before_emit(application, platformData);
    atBoundary("Taking over a second launch", [&] { useForwardedActivationToken(platformData); });
}

void pdApplicationShutdown(GApplication* application) noexcept
{
    auto* self = PD_APPLICATION(application);
    // The delegate goes before the parent's shutdown, while the application it disconnects from is
    // still working.
    atBoundary("Shutting down", [&] { delete std::exchange(self->delegate, nullptr); });
    G_APPLICATION_CLASS(pd_application_parent_class)->shutdown(application);
}

} // namespace

// GObject zeroes the instance, so the delegate starts null and both flags false.
static void pd_application_init(PDApplication*)
{
}

static void pd_application_class_init(PDApplicationClass* klass)
{
    auto* applicationClass = G_APPLICATION_CLASS(klass);
    applicationClass->startup = pdApplicationStartup;
    applicationClass->activate = pdApplicationActivate;
    applicationClass->shutdown = pdApplicationShutdown;
    applicationClass->add_platform_data = pdApplicationAddPlatformData;
    applicationClass->before_emit = pdApplicationBeforeEmit;
}

PDApplication* pdApplicationNew(const char* applicationID, PXAppDelegateFactory factory, void* userData)
{
    // Registered with the session manager where there is one: the end of the session is then a
    // quit request (the delegate's query-end handler), and the host can ask it to wait.
    auto* application = PD_APPLICATION(g_object_new(PD_TYPE_APPLICATION, "application-id", applicationID, "flags",
        G_APPLICATION_DEFAULT_FLAGS, "register-session", sessionManagerIsRunning(), nullptr));
    // Set before the application is run, because startup calls the factory with this data.
    application->factory = factory;
    application->factoryData = userData;
    return application;
}

bool pdApplicationStartupFailed(PDApplication* application)
{
    return application->startupFailed;
}

PXAppDelegate* pdApplicationGetDelegate(PDApplication* application)
{
    return application->delegate;
}
