#include "app/PXAppDelegate.h"

#include "app/Bundle.h"
#include "app/CrashReporting.h"
#include "app/DelegateChatCommands.h"
#include "app/DeveloperActions.h"
#include "app/HostServices.h"
#include "app/KeyRules.h"
#include "app/LauncherBadge.h"
#include "app/LeftoverSweep.h"
#include "app/NavigationPolicy.h"
#include "app/PXDebugBehavior.h"
#include "app/PageAuthority.h"
#include "app/QuitHandshake.h"
#include "app/ScriptDialogs.h"
#include "app/UpdateOffer.h"
#include "bridge/HostBridge.h"
#include "desktop/DesktopIntegration.h"
#include "log/Log.h"
#include "log/LogWindowController.h"
#include "net/FileUploadService.h"
#include "net/ScriptRequestService.h"
#include "notify/DesktopNotifications.h"
#include "notify/DesktopSounds.h"
#include "store/LocalStorage.h"
#include "store/PreferencesStore.h"
#include "util/Boundary.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"
#include "util/HTMLEncoding.h"

namespace {

constexpr int defaultWidth = 1200;
constexpr int defaultHeight = 800;

// How long quit waits for a thread the host started before it goes on without it.
constexpr std::chrono::seconds s_crashDeliveryStopBound { 2 };
constexpr std::chrono::seconds s_updateFetchStopBound { 2 };

} // namespace

PXAppDelegate::PXAppDelegate(GtkApplication* application, PreferencesStore& preferences, LaunchModifiers launchFlags)
    : m_application(application)
    , m_preferences(preferences)
    , m_launchFlags(launchFlags)
    , m_quitHandshake(makeQuitHandshake())
    , m_services(std::make_unique<HostServices>())
{
    declareServices();
}

void PXAppDelegate::declareServices()
{
    HostServices& services = *m_services;
    // Built with the window (buildWindow): the script bridge and what answers the page.
    // Each goes before what it uses: the page authority before the bridge it points into, the
    // notifications (whose handlers send chat commands and play sounds) before those, the desktop
    // integration (which runs reports through the bridge) before it.
    services.hold("local storage and its keyring worker", m_localStorage);
    services.hold("script bridge", m_hostBridge);
    services.hold("server requests", m_scriptRequests);
    services.hold("file uploads", m_fileUploads);
    services.hold("navigation policy", m_navigationPolicy);
    services.hold("page authority", m_pageAuthority);
    services.hold("launcher badge", m_launcherBadge);
    services.hold("chat commands", m_chatCommands);
    services.hold("sounds", m_sounds);
    services.hold("notifications", m_notifications);
    services.hold("desktop integration", m_desktop);
    // Started by awakeFromNib once debug mode is decided.
    services.add({ "crash reporting",
        [this] {
            m_crashReporting = std::make_unique<CrashReporting>(PXDebugBehavior::enableCrashReporting(),
                Bundle::main().infoString("CFBundleShortVersionString"),
                [this](const std::string& code, const std::string& description) {
                    if (m_hostBridge)
                        m_hostBridge->runScript(code, description);
                });
            m_crashReportingTitle = m_crashReporting->menuTitle();
        },
        [this] {
            if (!m_crashReporting)
                return HostServices::Join();
            m_crashReporting->stop();
            HostServices::Join join = m_crashReporting->endDelivery();
            m_crashReporting.reset();
            return join;
        },
        s_crashDeliveryStopBound });
    services.add({ "menus and script dialogs", [this] { setUpShell(); },
        [this] {
            m_scriptDialogs.reset();
            m_menus.reset();
            return HostServices::Join();
        },
        std::chrono::milliseconds(0) });
    services.add({ "update checks",
        [this] {
            m_updateOffer = std::make_unique<UpdateOffer>(m_preferences, [this] { return m_window; });
            m_updateOffer->start();
        },
        [this] {
            HostServices::Join join = m_updateOffer ? m_updateOffer->stop() : HostServices::Join();
            m_updateOffer.reset();
            return join;
        },
        s_updateFetchStopBound });
}

PXAppDelegate::~PXAppDelegate()
{
    // The menus and dialogs go before the window's handlers, as they always did.
    m_scriptDialogs.reset();
    m_menus.reset();
    if (m_application) {
        g_signal_handlers_disconnect_by_data(m_application, this);
        if (m_logoutInhibitor)
            gtk_application_uninhibit(m_application, m_logoutInhibitor);
    }
    // The toolkit's objects may outlive the delegate: none of them may call it afterwards.
    if (m_watchingToplevels) {
        GListModel* toplevels = gtk_window_get_toplevels();
        g_signal_handlers_disconnect_by_data(toplevels, this);
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto window = adoptGRef(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
            if (auto* keys = g_object_get_data(G_OBJECT(window.get()), "px-host-keys"))
                g_signal_handlers_disconnect_by_data(keys, this);
        }
    }
    if (m_webView) {
        g_signal_handlers_disconnect_by_data(m_webView, this);
        g_object_remove_weak_pointer(G_OBJECT(m_webView), reinterpret_cast<gpointer*>(&m_webView));
    }
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    }
    m_services->stopAll();
}

void PXAppDelegate::awakeFromNib()
{
    m_jsInitialized = false;
    m_logVerboseData = 1;
    m_logSensitiveData = 0;

    // Once, in the instance that shows the window, before its own bridge folder is made.
    LeftoverSweep::removeLeftoversOfEndedHosts();
    buildWindow();

    LaunchModifiers held = combine(readHeldModifiers(), m_launchFlags);
    m_isDebugMode = PXDebugBehavior::launchWithDebugFeaturesAlreadyEnabledWithAltDown(held.alt, held.shift);
    // Crash reporting, the menus and dialogs, the update checks.
    m_services->startAll();
    LogWindowController::install();
    if (m_isDebugMode)
        Log::showWindow(true);
    if (held.alt && held.shift) {
        if (auto* inspector = webInspector())
            webkit_web_inspector_show(inspector);
    }

    navigateToMain();
}

void PXAppDelegate::applicationDidFinishLaunching()
{
    gtk_window_present(m_window);
    Log::msgFormat("Plivox Desktop launched.");
}

void PXAppDelegate::buildWindow()
{
    m_window = GTK_WINDOW(gtk_application_window_new(m_application));
    gtk_window_set_title(m_window, "Plivox Desktop");
    gtk_window_set_default_size(m_window, defaultWidth, defaultHeight);
    g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));

    setUpScriptBridge();
    m_webView = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_add_weak_pointer(G_OBJECT(m_webView), reinterpret_cast<gpointer*>(&m_webView));
    WebKitSettings* settings = webkit_web_view_get_settings(m_webView);
    Value extras = m_preferences.get("WebKitDeveloperExtras");
    webkit_settings_set_enable_developer_extras(settings, extras.isBoolean() && extras.asBoolean());
    gtk_window_set_child(m_window, GTK_WIDGET(m_webView));

    g_signal_connect(m_window, "close-request", G_CALLBACK(onCloseRequest), this);
    g_signal_connect(m_webView, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(m_webView, "load-failed", G_CALLBACK(onLoadFailed), this);
    attachScriptBridge();

    // The host's shortcuts work in every window of the process (the log window too), as the
    // application object sees every key before any window does.
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto window = adoptGRef(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        watchKeys(window.get());
    }
    g_signal_connect(toplevels, "items-changed", G_CALLBACK(onToplevelsChanged), this);
    m_watchingToplevels = true;
}

std::optional<std::string> PXAppDelegate::bundleHomepage() const
{
    return Bundle::main().pathForResource("pxroot.html", "HTML");
}

void PXAppDelegate::navigateToURL(const std::string& path)
{
    GUniquePtr<char> folder(g_path_get_dirname(path.c_str()));
    GUniquePtr<char> folderURI(g_filename_to_uri(folder.get(), nullptr, nullptr));
    std::string baseURI = std::string(folderURI ? folderURI.get() : "file:///") + "/";

    char* contents = nullptr;
    gsize length = 0;
    GUniquePtr<GError> error;
    if (!g_file_get_contents(path.c_str(), &contents, &length, &GOutPtr(error))) {
        Log::msgFormat("Could not read the page %@: %@", path, error->message);
        showMissingPageMessage(path);
        return;
    }
    auto bytes = adoptGRef(g_bytes_new_take(contents, length));
    webkit_web_view_load_bytes(m_webView, bytes.get(), "text/html", "UTF-8", baseURI.c_str());
}

void PXAppDelegate::navigateToMain()
{
    if (auto homepage = bundleHomepage()) {
        navigateToURL(*homepage);
        return;
    }
    GUniquePtr<char> lookedFor(
        g_build_filename(Bundle::main().resourcesPath().c_str(), "HTML", "pxroot.html", nullptr));
    showMissingPageMessage(lookedFor.get());
}

void PXAppDelegate::showMissingPageMessage(const std::string& lookedFor)
{
    std::string html = "<!doctype html><meta charset=\"utf-8\"><title>Plivox Desktop</title>"
                       "<body style=\"font: 15px sans-serif; margin: 3em; color: #333\">"
                       "<h1 style=\"font-size: 20px\">The staff application could not be found</h1>"
                       "<p>Plivox Desktop looked for its start page at:</p><pre>"
        + htmlEncodedString(lookedFor) + "</pre><p>Reinstalling Plivox Desktop should restore it.</p></body>";
    m_navigationPolicy->expectBlankPage();
    webkit_web_view_load_html(m_webView, html.c_str(), nullptr);
}

void PXAppDelegate::closeThisWindow()
{
    requestTermination();
}

void PXAppDelegate::quitNow()
{
    if (m_quitting)
        return;
    m_quitting = true;
    Log::showWindow(false);
    if (m_window) {
        GtkWindow* window = m_window;
        g_signal_handlers_disconnect_by_data(window, this);
        g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&m_window));
        m_window = nullptr;
        gtk_window_destroy(window);
    }
    g_application_quit(G_APPLICATION(m_application));
}

void PXAppDelegate::watchKeys(GtkWindow* window)
{
    if (g_object_get_data(G_OBJECT(window), "px-host-keys"))
        return;
    // Capture phase: the host's shortcuts are seen before the page gets the key.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), this);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
    g_object_set_data(G_OBJECT(window), "px-host-keys", keys);
}

void PXAppDelegate::onToplevelsChanged(
    GListModel* toplevels, guint position, guint, guint added, PXAppDelegate* self) noexcept
{
    atBoundary("Watching a new window's keys", [&] {
        for (guint i = position; i < position + added; ++i) {
            auto window = adoptGRef(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
            self->watchKeys(window.get());
        }
    });
}

bool PXAppDelegate::handleKeyPress(guint keyval, GdkModifierType state)
{
    switch (hostKeyActionFor(keyval, state)) {
    case HostKeyAction::ToggleDebugMode:
        setIsDebugMode(!m_isDebugMode);
        Log::msgFormat("Debug mode %@.", m_isDebugMode ? "on" : "off");
        return true;
    case HostKeyAction::ToggleLogWindow:
        Log::showWindow(!Log::isDebugLogWindowActive());
        return true;
    case HostKeyAction::None:
        return false;
    }
    return false;
}

WebKitWebInspector* PXAppDelegate::webInspector()
{
    if (!m_webInspector && m_webView)
        m_webInspector = webkit_web_view_get_inspector(m_webView);
    return m_webInspector;
}

gboolean PXAppDelegate::onCloseRequest(GtkWindow*, PXAppDelegate* self) noexcept
{
    atBoundary("Closing the window", [&] { self->closeThisWindow(); });
    return TRUE; // the window goes only when the application quits
}

gboolean PXAppDelegate::onKeyPressed(
    GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, PXAppDelegate* self) noexcept
{
    return atBoundary(
        "A key press", [&] { return gboolean(self->handleKeyPress(keyval, state)); }, gboolean(FALSE));
}

void PXAppDelegate::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, PXAppDelegate* self) noexcept
{
    atBoundary("A page load", [&] {
        // The page on its way has not said it is ready, whatever the one it replaces said.
        if (event == WEBKIT_LOAD_STARTED) {
            self->m_readyBeforeLoad = self->m_jsInitialized;
            self->pageReplaced();
        }
        if (event == WEBKIT_LOAD_COMMITTED)
            self->m_readyBeforeLoad = false;
        if (event == WEBKIT_LOAD_FINISHED)
            Log::msgFormat("Page loaded: %@", webkit_web_view_get_uri(webView) ?: "(none)");
    });
}

gboolean PXAppDelegate::onLoadFailed(
    WebKitWebView*, WebKitLoadEvent event, char* uri, GError* error, PXAppDelegate* self) noexcept
{
    atBoundary("A failed page load", [&] {
        Log::msgFormat("Page load failed: %@: %@", uri ? uri : "(none)", error ? error->message : "(no reason)");
        // Refused before it committed (a page's move away, say): the page in place stays, and so
        // does what it said about being ready.
        if (event != WEBKIT_LOAD_COMMITTED && self->m_readyBeforeLoad)
            self->m_jsInitialized = true;
        self->m_readyBeforeLoad = false;
    });
    return FALSE;
}
