#pragma once

#include "app/DeveloperActions.h"
#include "app/HostWindow.h"
#include "app/LaunchOptions.h"
#include "bridge/PagePort.h"

#include <cstdint>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <webkit/webkit.h>

class CrashReporting;
class IdleAndFileDialogs;
class DesktopNotifications;
class DesktopSounds;
class FileUploadService;
class HostBridge;
class HostServices;
class LauncherBadge;
class KeyringAndAvatars;
class NavigationPolicy;
class PageAuthority;
class NotificationPresenter;
class PreferencesStore;
class QuitHandshake;
class ScriptDialogs;
class ScriptRequestService;
class UpdateFeed;
class UpdateOffer;

// The application delegate: sets the host up at startup and serves the host window.
// It wires the subsystems together; it does not contain them.
class PXAppDelegate {
public:
    enum class TerminateReply { Now, Later };
    // The window's title without a badge, and the name notifications show as their sender.
    static constexpr const char* windowTitle = "Plivox Desktop";

    PXAppDelegate(GtkApplication*, PreferencesStore&, LaunchModifiers launchFlags);
    ~PXAppDelegate();

    // The startup sequence, run once on the main thread when the application starts.
    void awakeFromNib();
    void applicationDidFinishLaunching();

    std::optional<std::string> bundleHomepage() const;
    void navigateToURL(const std::string& path);
    void navigateToMain();
    void closeThisWindow();

    // Every quit request (close button, quit action, signals, the end of the session, relaunch)
    // comes here; with a ready page it waits for the page (PXAppDelegateShell.cpp).
    void requestTermination();
    TerminateReply applicationShouldTerminate();
    // The page's confirmation of the quit handshake ("youCanExitNow").
    void youCanExitNow();
    static void relaunchAfterDelay(float seconds);
    std::string getCopyrightText() const;

    // The menus' actions (DeveloperActions names each one).
    void showAboutDialog();
    void OnShowPreferences();
    void checkForUpdatesClicked();
    void quitClicked();
    void refreshClicked();
    void forceGCClicked();
    void debugWindowClicked();
    void showWebInspectorClicked();
    void showLogInFinder();
    void relaunchClicked();
    bool warnAboutDebugFeatures();
    void OnSimulateJavascriptException();
    void OnSimulateJavascriptErrorAngularEvent();
    void OnSimulateJavascriptNonexistentMethod();
    void OnSimulateJavascriptAssertion();
    void OnSimulateJavascriptErrorCallback();
    void OnSimulateJavascriptErrorCallbackSetTimeout();
    void OnSimulateBadOperation();
    void OnSimulateNativeException();
    void OnSimulateNativeAssertion();
    void OnSimulateNativeCrash();

    // Key handling of the application object.
    bool handleKeyPress(guint keyval, GdkModifierType state);

    GtkWindow* window() const { return m_window; }
    WebKitWebView* webView() const { return m_webView; }
    bool isDebugMode() const { return m_pagePort.isDebugMode(); }
    // The developer menu's information item: whether error reporting is on.
    const std::string& crashReportingTitle() const { return m_crashReportingTitle; }
    void setIsDebugMode(bool on);
    bool jsInitialized() const { return m_pagePort.jsInitialized(); }
    // "setJavascriptInitialized": a quit that reached no page asks the page now.
    void setJsInitialized();
    int64_t logSensitiveData() const { return m_pagePort.logSensitiveData(); }
    void setLogSensitiveData(int64_t value) { m_pagePort.setLogSensitiveData(value); }
    int64_t logVerboseData() const { return m_pagePort.logVerboseData(); }
    void setLogVerboseData(int64_t value) { m_pagePort.setLogVerboseData(value); }
    PreferencesStore& preferences() { return m_preferences; }

    WebKitWebInspector* webInspector();

    // The script bridge (PXAppDelegateBridge.cpp): the page's __pdNative calls arrive there and
    // go to the rows each subsystem bound (ScriptMethodBindings.h).
    HostBridge* hostBridge() const { return m_hostBridge.get(); }
    void setApplicationBadgeLabel(const std::string* label);
    // Desktop notifications; none until the script bridge is set up.
    NotificationPresenter* notificationPresenter() const;
    // Passwords and the avatar cache (the quit clears the cache with avatars().clearData()); made
    // with the script bridge, kept when the bridge cannot start.
    KeyringAndAvatars* keyringAndAvatars() const { return m_keyringAndAvatars.get(); }

    // Commands into the page, each a routing to the page port (PXAppDelegateCommands.cpp says who
    // calls each). False when no page took it.
    bool js_beginShutdown();
    void js_acceptChatWithAccountName(const std::string* accountName, const std::string* chatObjectID);
    void js_declineTransferWithAccountName(const std::string* accountName, const std::string* chatObjectID);
    void js_declineChatWithAccountName(const std::string* accountName, const std::string* chatObjectID);
    void js_gotoChatWithAccountName(const std::string* accountName, const std::string* chatObjectID);
    void js_gotoVisitorWithAccountName(const std::string* accountName, const std::string* visitorID);
    void js_gotoStaffWithAccountName(const std::string* accountName, const std::string* staffID);
    void js_showPreferences();

    QuitHandshake& quitHandshake() { return *m_quitHandshake; }
    UpdateFeed* updateFeed() const;

private:
    // The services in the one order they are built and started in (stopped in the reverse one).
    void declareServices();
    // The services after this one, and the menu buttons, wait until the first page has loaded
    // (or failed to): the window's first frame and the web process's start then have the
    // processors to themselves.
    static constexpr const char* lastServiceOfTheFirstFrame = "menus and script dialogs";
    // The services built with the window end with the page's rows.
    static constexpr const char* lastServiceOfTheWindow = "the page's rows";
    void buildWindow();
    // The first page loaded or failed: what waited for it starts (once; later loads do nothing).
    void firstPageEnded();
    std::unique_ptr<QuitHandshake> makeQuitHandshake();
    void clearAvatarCache();
    void watchSessionEnd();
    void inhibitSessionEnd();
    static void onQueryEnd(GtkApplication*, PXAppDelegate*) noexcept;
    void setUpShell();
    void simulate(DeveloperActions::Failure);
    void showMissingPageMessage(const std::string& lookedFor);
    void quitNow();
    // A new page load, a new web process, or the page's connection gone: the page is not ready
    // and a pending quit is decided again.
    void pageReplaced();
    // The page's shutdown command threw.
    void shutdownFailed();
    // Pieces of the services built with the window (declareServices has their order).
    void startScriptBridge();
    void bindPageRows();
    static std::string resourceFolder(const char* name);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, PXAppDelegate*) noexcept;

    // What the window's events mean: a close is a quit request, the host's keys, the page's
    // readiness across loads.
    HostWindow::Hooks windowHooks();

    GtkApplication* m_application;
    PreferencesStore& m_preferences;
    LaunchModifiers m_launchFlags;

    bool m_readyBeforeLoad { false }; // of the page in place while another one loads
    std::unique_ptr<HostWindow> m_hostWindow;
    // The host window's own pointers, cleared when the toolkit destroys them.
    GtkWindow*& m_window;
    WebKitWebView*& m_webView;
    bool m_quitting { false };
    // The services below are built, started and stopped in the order declareServices() gives.
    std::unique_ptr<KeyringAndAvatars> m_keyringAndAvatars;
    std::unique_ptr<HostBridge> m_hostBridge;
    std::unique_ptr<ScriptRequestService> m_scriptRequests; // holds the shared HTTP client
    std::unique_ptr<FileUploadService> m_fileUploads;
    std::unique_ptr<NavigationPolicy> m_navigationPolicy;
    std::unique_ptr<PageAuthority> m_pageAuthority;
    std::unique_ptr<LauncherBadge> m_launcherBadge;
    // The page's state (ready, debug mode, log switches) and the commands into it; the
    // notification handlers send theirs through it.
    PagePort m_pagePort;
    std::unique_ptr<DesktopSounds> m_sounds;
    std::unique_ptr<DesktopNotifications> m_notifications;
    std::unique_ptr<IdleAndFileDialogs> m_idleAndFileDialogs;
    bool m_scriptBridgeRuns { false };
    std::string m_htmlFolder;
    std::string m_crashReportingTitle; // "INFO: Error reporting enabled" or "… disabled"
    std::unique_ptr<QuitHandshake> m_quitHandshake;
    guint m_logoutInhibitor { 0 };
    std::unique_ptr<DeveloperActions> m_menus;
    std::unique_ptr<ScriptDialogs> m_scriptDialogs;
    std::unique_ptr<UpdateOffer> m_updateOffer;
    std::unique_ptr<CrashReporting> m_crashReporting;
    // Holds the order of the slots above, and stops them: their member order does not matter.
    std::unique_ptr<HostServices> m_services;
};
