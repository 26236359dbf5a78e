// The delegate's side of the script bridge: starting the host bridge and the page agent,
// binding the method-table rows that the delegate answers itself, the commands into the page,
// and recovery when the web process dies.
#include "app/PXAppDelegate.h"

#include "app/Bundle.h"
#include "app/LauncherBadge.h"
#include "app/NavigationPolicy.h"
#include "bridge/Commands.h"
#include "bridge/HostBridge.h"
#include "log/Log.h"
#include "log/LogLevel.h"
#include "store/PreferencesStore.h"
#include "util/GUniquePtr.h"

namespace {

// The title is rebuilt from this base on each badge change, so a new badge replaces the previous
// one instead of being added to it.
constexpr const char* s_windowTitle = "Plivox Desktop";

// Purely textual: "/opt/app/./res/../HTML" becomes "/opt/app/HTML" whether or not the folder
// exists. The returned string is a copy, as the C buffer is freed on return.
std::string absolutePath(const std::string& path)
{
    GUniquePtr<char> canonical(g_canonicalize_filename(path.c_str(), nullptr));
    return canonical.get();
}

} // namespace

// Starts the bridge, prepares the web context, then fills the method table. If the start fails it
// returns early, so no folder is set, no badge object is made and no method is bound.
void PXAppDelegate::setUpScriptBridge()
{
    m_hostBridge = std::make_unique<HostBridge>();
    std::string error;
    if (!m_hostBridge->start(error)) {
        Log::msgFormat("The script bridge could not start: %@", error);
        return;
    }

    std::string resources = absolutePath(Bundle::main().resourcesPath());
    GUniquePtr<char> html(g_build_filename(resources.c_str(), "HTML", nullptr));
    GUniquePtr<char> strings(g_build_filename(resources.c_str(), "strings", nullptr));
    // Kept in a member because attachScriptBridge() hands the same folder to the navigation policy
    // later.
    m_htmlFolder = html.get();
    std::string extensions = absolutePath(Bundle::extensionDirectory());

    // Before the first web process starts: the sandbox only shows it the paths added here.
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_web_process_extensions_directory(context, extensions.c_str());
    // The agent in the web process gets its settings through this variant, so it has to be set
    // before that process starts. The context holds its own reference after the call.
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, m_hostBridge->agentConfiguration(m_htmlFolder, strings.get()).toVariant().get());
    webkit_web_context_add_path_to_sandbox(context, extensions.c_str(), TRUE);
    webkit_web_context_add_path_to_sandbox(context, resources.c_str(), TRUE);
    // The socket folder is the one path added here without the read-only flag.
    webkit_web_context_add_path_to_sandbox(context, m_hostBridge->socketFolder().c_str(), FALSE);

    // The desktop entry's name is the bundle identifier plus a suffix: "org.example.App" gives
    // "org.example.App.desktop".
    m_launcherBadge = std::make_unique<LauncherBadge>(Bundle::main().infoString("CFBundleIdentifier") + ".desktop");
    bindScriptMethods();
    bindServerRequestMethods();
}

// Needs the web view and the m_htmlFolder that setUpScriptBridge() fills, so it comes after both.
void PXAppDelegate::attachScriptBridge()
{
    m_navigationPolicy = std::make_unique<NavigationPolicy>(m_htmlFolder, [this] { navigateToMain(); });
    m_navigationPolicy->attach(m_webView);
    g_signal_connect(m_webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
}

// Called from C signal code and declared noexcept: an exception leaving it would end the host, so
// the catch-all below stops it here.
void PXAppDelegate::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, PXAppDelegate* self) noexcept
{
    try {
        if (self->m_quitting)
            return;
        // Reasons other than a crash or the memory limit, such as a termination the host asked
        // for, share the last wording.
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
            : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT  ? "exceeded its memory limit"
                                                                  : "was terminated";
        Log::msgFormat("The web process %@; reloading the page.", why);
        // Its page functions went with it: callbacks still held by pending work do nothing now.
        if (self->m_hostBridge)
            self->m_hostBridge->retireConnections();
        self->navigateToMain();
    } catch (...) {
    }
}

// The handlers capture the delegate itself and read its state at call time, so a change of debug
// mode or of the window shows in the next call. Methods with nothing to report return an empty
// Value.
void PXAppDelegate::bindScriptMethods()
{
    auto& methods = m_hostBridge->methods();
    methods.bind("setJavascriptInitialized", [this](MethodCall&) {
        setJsInitialized();
        return Value();
    });
    methods.bind("preferences", [this](MethodCall&) { return m_preferences.get("Preferences"); });
    methods.bind("setPreferences", [this](MethodCall& call) {
        auto* value = call.string(0);
        // A null string is stored as an empty Value, so such a call overwrites the earlier
        // preferences instead of leaving them.
        m_preferences.set("Preferences", value ? Value(*value) : Value());
        return Value();
    });
    methods.bind("logMessage", [this](MethodCall& call) {
        // Argument 1 is the level and argument 0 the text; debug mode takes part in deciding
        // whether the level is logged.
        if (shouldLogMessageOfLevel(static_cast<int32_t>(call.integer(1)), isDebugMode()))
            Log::msg(call.stringOrEmpty(0));
        return Value();
    });
    methods.bind("isDebugMode", [this](MethodCall&) { return Value(isDebugMode()); });
    // The switch counts only in debug mode and only at exactly 1: a stored 1 with debug mode off
    // answers false, and so does a stored 2 with it on. The sensitive switch below follows the
    // same rule.
    methods.bind("hostVerboseLogging", [this](MethodCall&) { return Value(isDebugMode() && logVerboseData() == 1); });
    methods.bind("hostSensitiveLogging", [this](MethodCall&) { return Value(isDebugMode() && logSensitiveData() == 1); });
    methods.bind("setApplicationBadgeLabel", [this](MethodCall& call) {
        setApplicationBadgeLabel(call.string(0));
        return Value();
    });
    // Answers false when the window is gone.
    methods.bind("isFrontmostApplication", [this](MethodCall&) { return Value(m_window && gtk_window_is_active(m_window)); });
    methods.bind("launchURL", [](MethodCall& call) {
        // The page waits for this call: the desktop opens the address in its own time.
        auto* url = call.string(0);
        // A null or malformed address is dropped. The launch is given no completion callback, so
        // its outcome is not reported to the page.
        if (url && g_uri_is_valid(url->c_str(), G_URI_FLAGS_NONE, nullptr))
            g_app_info_launch_default_for_uri_async(url->c_str(), nullptr, nullptr, nullptr, nullptr);
        return Value();
    });
    methods.bind("copyTextToClipboard", [this](MethodCall& call) {
        // Falls back to the default display when there is no window; with no display at all,
        // nothing is copied.
        if (GdkDisplay* display = m_window ? gtk_widget_get_display(GTK_WIDGET(m_window)) : gdk_display_get_default())
            gdk_clipboard_set_text(gdk_display_get_clipboard(display), call.stringOrEmpty(0).c_str());
        return Value();
    });
}

// Either target may be absent: the launcher badge before setUpScriptBridge() has made it, the
// window before it is built or after it is destroyed.
void PXAppDelegate::setApplicationBadgeLabel(const std::string* label)
{
    BadgeState state = badgeStateForLabel(label);
    if (m_launcherBadge)
        m_launcherBadge->publish(state);
    if (m_window)
        gtk_window_set_title(m_window, windowTitleWithBadge(s_windowTitle, state).c_str());
}

// This command and those below do nothing until the bridge object exists. The caller gets no
// result, so it cannot tell a skipped command from a sent one.
void PXAppDelegate::js_beginShutdown()
{
    if (m_hostBridge)
        Commands::beginShutdown(*m_hostBridge);
}

// Both pointers are passed on unchecked, here and in the commands below, so a null name or
// identifier reaches Commands as null.
void PXAppDelegate::js_acceptChatWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    if (m_hostBridge)
        Commands::acceptChat(*m_hostBridge, accountName, chatObjectID);
}

void PXAppDelegate::js_declineTransferWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    if (m_hostBridge)
        Commands::declineTransfer(*m_hostBridge, accountName, chatObjectID);
}

void PXAppDelegate::js_declineChatWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    if (m_hostBridge)
        Commands::declineChat(*m_hostBridge, accountName, chatObjectID);
}

void PXAppDelegate::js_gotoChatWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    if (m_hostBridge)
        Commands::gotoChat(*m_hostBridge, accountName, chatObjectID);
}

void PXAppDelegate::js_gotoVisitorWithAccountName(const std::string* accountName, const std::string* visitorID)
{
    if (m_hostBridge)
        Commands::gotoVisitor(*m_hostBridge, accountName, visitorID);
}

void PXAppDelegate::js_gotoStaffWithAccountName(const std::string* accountName, const std::string* staffID)
{
    if (m_hostBridge)
        Commands::gotoStaff(*m_hostBridge, accountName, staffID);
}

void PXAppDelegate::js_showPreferences()
{
    if (m_hostBridge)
        Commands::showPreferences(*m_hostBridge);
}
