// The delegate's application shell: the quit handshake and relaunch, the menus and their
// actions (the developer menu's among them), the update checks, the about box and the copyright
// text. The logic lives in QuitHandshake, UpdateFeed, ScriptDialogs and DeveloperMenu; this file
// connects them to the window, the page and the other subsystems.
#include "app/PXAppDelegate.h"

#include "app/AboutBox.h"
#include "app/Bundle.h"
#include "app/DeveloperMenu.h"
#include "app/PXDebugBehavior.h"
#include "app/PXUtility.h"
#include "app/QuitHandshake.h"
#include "app/Relaunch.h"
#include "app/ReleaseChannel.h"
#include "app/ScriptDialogs.h"
#include "app/UpdateFeed.h"
#include "bridge/HostBridge.h"
#include "log/Log.h"
#include "notify/NotificationPresenter.h"
#include "store/AvatarCache.h"
#include "store/LocalStorage.h"
#include "store/PreferencesStore.h"
#include "util/Boundary.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"
#include "util/NativeException.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

std::unique_ptr<QuitHandshake> PXAppDelegate::makeQuitHandshake()
{
    return std::make_unique<QuitHandshake>(QuitHandshake::Steps {
        // A page the host has no connection to can neither be asked nor confirm.
        .pageIsReady = [this] { return m_jsInitialized && m_hostBridge && m_hostBridge->hasPage(); },
        .sendShutdown =
            [this] {
                inhibitSessionEnd();
                bool sent = js_beginShutdown();
                // A page held in a keyring call hears the command only once that call is
                // answered: it is cancelled, or answered with its failure while the keyring
                // still holds it.
                if (m_localStorage)
                    m_localStorage->cancelKeyringCalls();
                return sent;
            },
        .withdrawNotifications =
            [this] {
                if (auto* presenter = notificationPresenter())
                    presenter->withdrawAllNotifications();
            },
        .clearAvatarCache = [this] { clearAvatarCache(); },
        .confirmQuit = [this] { quitNow(); },
    });
}

void PXAppDelegate::clearAvatarCache()
{
    // The staff pictures are kept for one run; the account pictures stay.
    if (m_localStorage)
        m_localStorage->avatars().clearData();
}

void PXAppDelegate::requestTermination()
{
    if (applicationShouldTerminate() == TerminateReply::Now)
        quitNow();
}

PXAppDelegate::TerminateReply PXAppDelegate::applicationShouldTerminate()
{
    return m_quitHandshake->request() == QuitHandshake::Reply::Now ? TerminateReply::Now : TerminateReply::Later;
}

void PXAppDelegate::youCanExitNow()
{
    m_quitHandshake->youCanExitNow();
}

void PXAppDelegate::setJsInitialized()
{
    m_jsInitialized = true;
    if (m_quitHandshake->pageBecameReady() == QuitHandshake::Reply::Now)
        quitNow();
}

void PXAppDelegate::shutdownFailed()
{
    if (m_quitHandshake->shutdownFailed() == QuitHandshake::Reply::Now)
        quitNow();
}

void PXAppDelegate::pageReplaced()
{
    m_jsInitialized = false;
    if (m_quitHandshake->pageReplaced() == QuitHandshake::Reply::Now)
        quitNow();
}

void PXAppDelegate::relaunchAfterDelay(float delay)
{
    // The quit goes ahead also when the new process could not be started.
    Relaunch::start(Bundle::executablePath(), delay);
}

void PXAppDelegate::relaunchClicked()
{
    relaunchAfterDelay(1.0f);
    requestTermination();
}

void PXAppDelegate::quitClicked()
{
    requestTermination();
}

void PXAppDelegate::watchSessionEnd()
{
    if (!m_application)
        return;
    // Where the desktop has a session manager (the application registers with it before it
    // starts), the end of the session is a quit request; while the page has not confirmed, the
    // host asks the session to wait (inhibitSessionEnd).
    g_signal_connect(m_application, "query-end", G_CALLBACK(onQueryEnd), this);
}

void PXAppDelegate::onQueryEnd(GtkApplication*, PXAppDelegate* self) noexcept
{
    atBoundary("The end of the session", [&] {
        Log::msgFormat("The session is ending.");
        self->requestTermination();
    });
}

void PXAppDelegate::inhibitSessionEnd()
{
    if (!m_application || m_logoutInhibitor)
        return;
    m_logoutInhibitor = gtk_application_inhibit(m_application, m_window, GTK_APPLICATION_INHIBIT_LOGOUT,
        "Plivox Desktop is waiting for the staff application to shut down.");
}

void PXAppDelegate::setIsDebugMode(bool on)
{
    m_isDebugMode = on;
    if (m_menus)
        m_menus->setDeveloperMenuVisible(on);
}

std::string PXAppDelegate::getCopyrightText() const
{
    return copyrightText(PXUtility::getAppBundleVersion().value_or(""), getReleaseTypeString(),
        Bundle::main().infoString("NSHumanReadableCopyright"));
}

void PXAppDelegate::showAboutDialog()
{
    AboutBox::show(m_window, getReleaseTypeString());
}

void PXAppDelegate::OnShowPreferences()
{
    js_showPreferences();
}

void PXAppDelegate::setUpShell()
{
    m_menus = std::make_unique<DeveloperMenu>(m_application, m_window, *this);
    m_menus->setDeveloperMenuVisible(m_isDebugMode);
    m_scriptDialogs = std::make_unique<ScriptDialogs>(m_webView, m_window, [this] { return m_isDebugMode; });
    watchSessionEnd();
}

void PXAppDelegate::setUpUpdateFeed()
{
    std::string url = updateFeedURL(updateServerHost(), updatePlatform(), getReleaseType());
    // Tests point the checks at a server of their own.
    if (const char* override = g_getenv("PLIVOX_UPDATE_FEED_URL"); override && *override)
        url = override;
    m_updateFeed = std::make_unique<UpdateFeed>(
        url, PXUtility::getAppBundleVersion().value_or(""), [this](const AppcastItem& item) { offerUpdate(item); });
    if (PXDebugBehavior::isDebugBuild())
        Log::msgFormat("Update checks are off in a debug build; the developer menu runs one.");
    else
        m_updateFeed->startDailyChecks();
}

void PXAppDelegate::checkForUpdatesClicked()
{
    if (!m_updateFeed)
        return;
    // In debug mode the page may name another feed: "updateFeedURL" in its preferences text.
    std::string url;
    if (m_isDebugMode) {
        Value stored = m_preferences.get("Preferences");
        if (stored.isString()) {
            auto json = nlohmann::json::parse(stored.asString(), nullptr, false);
            if (json.is_object() && json.contains("updateFeedURL") && json["updateFeedURL"].is_string())
                url = json["updateFeedURL"].get<std::string>();
        }
    }
    m_updateFeed->checkNow(url);
}

void PXAppDelegate::offerUpdate(const AppcastItem& item)
{
    if (!m_window)
        return;
    GtkWidget* dialog = gtk_message_dialog_new(m_window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
        GTK_BUTTONS_NONE, "A new version of Plivox Desktop is available");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
        "Version %s is available; you have %s. The download page opens in your browser.", item.version.c_str(),
        PXUtility::getAppBundleVersion().value_or("?").c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Software Update");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Later", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Open Download Page", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    auto* page = new std::string(item.downloadPage);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, std::string* page) noexcept {
            atBoundary("The update dialog", [&] {
                if (response == GTK_RESPONSE_ACCEPT)
                    g_app_info_launch_default_for_uri_async(page->c_str(), nullptr, nullptr, nullptr, nullptr);
            });
            gtk_window_destroy(GTK_WINDOW(dialog));
        }),
        page, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

// The developer menu's actions.

void PXAppDelegate::refreshClicked()
{
    navigateToMain();
}

void PXAppDelegate::forceGCClicked()
{
    // WebKitGTK offers no call that runs the page's collector; the engine collects on its own.
    Log::msgFormat("Run Garbage Collector: this web engine offers no way to start a collection; it collects on "
                   "its own schedule.");
}

void PXAppDelegate::debugWindowClicked()
{
    Log::showWindow(!Log::isDebugLogWindowActive());
}

void PXAppDelegate::showWebInspectorClicked()
{
    if (auto* inspector = webInspector())
        webkit_web_inspector_show(inspector);
}

void PXAppDelegate::showLogInFinder()
{
    // The file manager's own interface selects the file; without one the folder opens.
    std::string path = Log::logFileName();
    GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri)
        return;
    GUniquePtr<GError> error;
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.get());
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(m_application));
    if (bus) {
        auto reply = adoptGRef(g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1",
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
            g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &GOutPtr(error)));
        if (reply)
            return;
    } else {
        g_variant_builder_clear(&items);
    }
    GUniquePtr<char> folder(g_path_get_dirname(path.c_str()));
    GUniquePtr<char> folderURI(g_filename_to_uri(folder.get(), nullptr, nullptr));
    if (folderURI)
        g_app_info_launch_default_for_uri_async(folderURI.get(), nullptr, nullptr, nullptr, nullptr);
}

bool PXAppDelegate::warnAboutDebugFeatures()
{
    return true;
}

void PXAppDelegate::runTestScript(const char* script, const char* description)
{
    if (warnAboutDebugFeatures() && m_hostBridge)
        m_hostBridge->runScript(script, description);
}

void PXAppDelegate::runTestCallback(const char* functionScript, const char* description)
{
    // The function goes through the page's forwarder as a callback does, so a broken forwarder
    // is the bridge's failure, not an exception inside the page.
    if (warnAboutDebugFeatures() && m_hostBridge)
        m_hostBridge->callPageFunction(functionScript, description);
}

void PXAppDelegate::OnSimulateJavascriptException()
{
    runTestScript("throw 'OnSimulateJavascriptException thrown';", "Testing js exception");
}

void PXAppDelegate::OnSimulateJavascriptErrorAngularEvent()
{
    runTestScript("pd.htmlApp.simulateAngularEventException();", "debug angular event exception");
}

void PXAppDelegate::OnSimulateJavascriptNonexistentMethod()
{
    runTestScript("var testObject = {}; testObject.testingCrashOnNonexistentMethod();",
        "Testing js nonexistent method exception");
}

void PXAppDelegate::OnSimulateJavascriptAssertion()
{
    runTestScript("pd.util.assert(false, 'Failing test assertion');", "Testing failed js assertion");
}

void PXAppDelegate::OnSimulateJavascriptErrorCallback()
{
    runTestCallback("(function() { throw 'OnSimulateJavascriptErrorCallback exception was thrown'; })",
        "Testing js callback exception");
}

void PXAppDelegate::OnSimulateJavascriptErrorCallbackSetTimeout()
{
    runTestCallback("pd.htmlApp.debugExceptionCallbackSetTimeout", "Testing js callback into setTimeout exception");
}

void PXAppDelegate::OnSimulateBadOperation()
{
    if (warnAboutDebugFeatures())
        raiseNativeException("PXBadOperation", "the menu item has no operation testingBadOperation");
}

void PXAppDelegate::OnSimulateNativeException()
{
    if (warnAboutDebugFeatures())
        raiseNativeException("PXSimulatedNativeException", "A test of native exception handling");
}

void PXAppDelegate::OnSimulateNativeAssertion()
{
    if (warnAboutDebugFeatures())
        Log::msgFormat("Native assertions are not compiled into this build; nothing to simulate.");
}

void PXAppDelegate::OnSimulateNativeCrash()
{
    if (!warnAboutDebugFeatures())
        return;
    Log::msgFormat("Simulating a native crash.");
    Log::flush();
    std::abort();
}
