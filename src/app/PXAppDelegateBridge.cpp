// The delegate's side of the script bridge: starting the host bridge and the page agent, the
// binding of the page's rows to the services (declared in declareServices), and recovery when
// the web process dies.
#include "app/PXAppDelegate.h"

#include "app/Bundle.h"
#include "app/CrashReporting.h"
#include "app/LauncherBadge.h"
#include "app/NavigationPolicy.h"
#include "app/PageAuthority.h"
#include "app/ScriptMethodBindings.h"
#include "bridge/HostBridge.h"
#include "desktop/IdleAndFileDialogs.h"
#include "log/Log.h"
#include "net/FileUploadService.h"
#include "net/ScriptRequestService.h"
#include "notify/DesktopNotifications.h"
#include "notify/DesktopSounds.h"
#include "store/KeyringAndAvatars.h"
#include "util/Boundary.h"
#include "util/GUniquePtr.h"

namespace {

// Works on the text alone: a relative path is taken from the current directory, since the base is
// null, and "." and ".." are folded away without touching the disk or following links. With
// /opt/app as the current directory, "../share/x" becomes "/opt/share/x".
std::string absolutePath(const std::string& path)
{
    GUniquePtr<char> canonical(g_canonicalize_filename(path.c_str(), nullptr));
    return canonical.get();
}

} // namespace

// Needs m_keyringAndAvatars to exist and must run before the web view is built. When the bridge
// cannot start, m_scriptBridgeRuns stays false; the later services and bindPageRows() test that
// flag, not the m_hostBridge pointer, which is set either way.
void PXAppDelegate::startScriptBridge()
{
    m_hostBridge = std::make_unique<HostBridge>();
    m_pagePort.attach(m_hostBridge.get());
    std::string error;
    if (!m_hostBridge->start(error)) {
        Log::msgFormat("The script bridge could not start: %@", error);
        return;
    }
    m_scriptBridgeRuns = true;
    m_hostBridge->setPageLostObserver([this] { pageReplaced(); });
    // Failures of other scripts are ignored here. The shutdown command is singled out by its
    // description because a pending quit is waiting for the page's answer.
    m_hostBridge->setScriptFailureObserver([this](const std::string& description) {
        if (description == PagePort::shutdownDescription)
            shutdownFailed();
    });
    // Captures nothing and calls a static function, so it can be installed before the crash
    // reporting service is built, which happens later in declareServices().
    m_hostBridge->setNativeFailureHandler([](const std::string& name, const std::string& reason) {
        Log::msgFormat("Native failure in the page: %@: %@", name, reason);
        CrashReporting::nativeFailureInPage(name, reason);
    });

    std::string resources = absolutePath(Bundle::main().resourcesPath());
    m_htmlFolder = resourceFolder("HTML");
    std::string extensions = absolutePath(Bundle::extensionDirectory());

    // Before the first web process starts: the sandbox only shows it the paths added here.
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_web_process_extensions_directory(context, extensions.c_str());
    // The temporary variant lives until the end of this statement; the context keeps its own
    // reference to it.
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, m_hostBridge->agentConfiguration(m_htmlFolder, resourceFolder("strings")).toVariant().get());
    webkit_web_context_add_path_to_sandbox(context, extensions.c_str(), TRUE);
    webkit_web_context_add_path_to_sandbox(context, resources.c_str(), TRUE);
    // FALSE leaves this folder writable inside the sandbox; the other folders added here are
    // read-only.
    webkit_web_context_add_path_to_sandbox(context, m_hostBridge->socketFolder().c_str(), FALSE);
    // The page's images show the avatar cache's files.
    if (auto avatars = m_keyringAndAvatars->avatars().applicationFolder())
        webkit_web_context_add_path_to_sandbox(context, avatars->c_str(), TRUE);
}

std::string PXAppDelegate::resourceFolder(const char* name)
{
    std::string resources = absolutePath(Bundle::main().resourcesPath());
    GUniquePtr<char> folder(g_build_filename(resources.c_str(), name, nullptr));
    return folder.get();
}

// Runs after the other services of the window, because the rows are handed references to what
// those services built.
void PXAppDelegate::bindPageRows()
{
    // Connected before the check below, so a dead web process is recovered from even when the
    // bridge does not run.
    g_signal_connect(m_webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    // Without a running bridge the request, upload, sound and notification services were never
    // made, and the dereferences below would go through null pointers.
    if (!m_scriptBridgeRuns)
        return;
    // The rows reach the delegate only through these few requests.
    bindAllScriptMethods(m_hostBridge->methods(),
        { m_pagePort, [this] { setJsInitialized(); },
            { [this] { return m_window; }, [this](const std::string* label) { setApplicationBadgeLabel(label); } },
            { [this] { youCanExitNow(); }, [this] { return getCopyrightText(); } }, m_preferences, *m_scriptRequests,
            *m_fileUploads, m_notifications->presenter(), m_pagePort, m_sounds->service(), m_sounds->chooser(),
            *m_keyringAndAvatars, *m_idleAndFileDialogs });
}

void PXAppDelegate::onWebProcessTerminated(
    WebKitWebView*, WebKitWebProcessTerminationReason reason, PXAppDelegate* self) noexcept
{
    atBoundary("Recovering from the end of the web process", [&] {
        if (self->m_quitting)
            return;
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED   ? "crashed"
            : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                 : "was terminated";
        Log::msgFormat("The web process %@; reloading the page.", why);
        // Its page functions went with it: callbacks still held by pending work do nothing now.
        if (self->m_hostBridge)
            self->m_hostBridge->retireConnections();
        self->pageReplaced();
        // Checked a second time because pageReplaced() decides a pending quit again; once the host
        // is quitting, no new page may be loaded.
        if (self->m_quitting)
            return;
        self->navigateToMain();
    });
}

NotificationPresenter* PXAppDelegate::notificationPresenter() const
{
    return m_notifications ? &m_notifications->presenter() : nullptr;
}

// The launcher and the title are updated independently: the badge object is missing when the
// bridge does not run, and m_window is null once the toolkit has destroyed the window.
void PXAppDelegate::setApplicationBadgeLabel(const std::string* label)
{
    BadgeState state = badgeStateForLabel(label);
    if (m_launcherBadge)
        m_launcherBadge->publish(state);
    if (m_window)
        gtk_window_set_title(m_window, windowTitleWithBadge(windowTitle, state).c_str());
}
