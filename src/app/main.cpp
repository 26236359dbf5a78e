#include "app/ActivationToken.h"
#include "app/Bundle.h"
#include "app/LaunchOptions.h"
#include "app/LaunchTime.h"
#include "app/PDApplication.h"
#include "app/PXAppDelegate.h"
#include "app/PXDebugBehavior.h"
#include "app/Relaunch.h"
#include "app/RenderingEnvironment.h"
#include "log/LastLogRing.h"
#include "log/Log.h"
#include "log/LogBoundary.h"
#include "store/PreferencesStore.h"
#include "util/GRefPtr.h"
#include "util/MallocArena.h"

#include <cstdio>
#include <gtk/gtk.h>

namespace {

struct Launch {
    PreferencesStore* preferences;
    LaunchModifiers flags;
};

PXAppDelegate* makeDelegate(GtkApplication* application, void* data)
{
    auto* launch = static_cast<Launch*>(data);
    return new PXAppDelegate(application, *launch->preferences, launch->flags);
}

void configureLog(int argc, char** argv)
{
    LogConfig configuration;
    for (int i = 0; i < argc; ++i)
        configuration.arguments.emplace_back(argv[i]);
    configuration.bundlePath = Bundle::executablePath();
    configuration.bundleVersion = Bundle::main().infoString("CFBundleShortVersionString");
    configuration.processName = g_get_prgname() ? g_get_prgname() : "plivox-desktop";
    Log::configure(std::move(configuration));
}

} // namespace

int main(int argc, char** argv)
{
    useOneMallocArena();
    // Read before an upgrade can replace the file: a relaunch starts what is installed there.
    Bundle::executablePath();
    LaunchOptions options = parseLaunchOptions(argc, argv);
    // A relaunched host starts once the old one has ended, so their log lines do not mix.
    if (options.relaunchAfter)
        Relaunch::waitBeforeStarting(options.relaunchAfter->pid, options.relaunchAfter->delaySeconds);

    recordDateLaunched();
    // Before anything logs: crash reports carry the last lines from the first one on.
    installLastLogRing();
    g_set_prgname("plivox-desktop");
    g_set_application_name("Plivox Desktop");
    configureLog(argc, argv);
    reportBoundaryFailuresToLog();

    for (const auto& flag : options.unknownFlags)
        std::fprintf(stderr, "plivox-desktop: ignoring unknown option %s\n", flag.c_str());

    chooseRenderingPaths();
    adoptActivationToken();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "plivox-desktop: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
        return 1;
    }

    // The web engine reads this setting to offer its developer tools; it is decided by the
    // keys held now and must be on disk before the window loads.
    LaunchModifiers held = combine(readHeldModifiers(), options.flags);
    PreferencesStore preferences(PreferencesStore::defaultPath());
    preferences.set("WebKitDeveloperExtras", Value(PXDebugBehavior::enableWebKitExtrasAtStartup(held.alt)));

    Launch launch { &preferences, options.flags };
    auto application
        = adoptGRef(pdApplicationNew(Bundle::main().infoString("CFBundleIdentifier").c_str(), makeDelegate, &launch));

    // The host opens no documents: positional arguments are reported and left out.
    for (size_t i = 1; i < options.remainingArguments.size(); ++i)
        std::fprintf(stderr, "plivox-desktop: ignoring argument %s\n", options.remainingArguments[i].c_str());
    char* applicationArguments[] = { argv[0], nullptr };
    int status = g_application_run(G_APPLICATION(application.get()), 1, applicationArguments);
    if (pdApplicationStartupFailed(application.get()))
        status = 1;
    return status;
}
