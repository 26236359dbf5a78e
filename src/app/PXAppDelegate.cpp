/*
 * Drives the host from window to page to quit. The constructor wires the hooks, awakeFromNib()
 * builds the window, starts services in stages and loads the root page, and
 * applicationDidFinishLaunching() presents it. The load hooks keep track of whether the page has
 * said it is ready, and start the remaining services once a load ends. Closing the window and quit
 * signals both lead to requestTermination(), while quitNow() does the actual teardown.
 */
#include "app/PXAppDelegate.h"

#include "app/Bundle.h"
#include "app/CrashReporting.h"
#include "app/DeveloperActions.h"
#include "app/HostServices.h"
#include "app/HostWindow.h"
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
#include "desktop/IdleAndFileDialogs.h"
#include "log/Log.h"
#include "log/LogWindowController.h"
#include "net/FileUploadService.h"
#include "net/ScriptRequestService.h"
#include "notify/DesktopNotifications.h"
#include "notify/DesktopSounds.h"
#include "store/KeyringAndAvatars.h"
#include "store/PreferencesStore.h"
#include "util/Boundary.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

// The window and view slots are read from m_hostWindow, so it has to be initialised before them.
// The hooks capture this, so they must not run after the delegate is gone.
PXAppDelegate::PXAppDelegate(GtkApplication* application, PreferencesStore& preferences, LaunchModifiers launchFlags)
    : m_application(application)
    , m_preferences(preferences)
    , m_launchFlags(launchFlags)
    , m_hostWindow(std::make_unique<HostWindow>(application, windowHooks()))
    , m_window(m_hostWindow->windowSlot())
    , m_webView(m_hostWindow->webViewSlot())
    , m_quitHandshake(makeQuitHandshake())
    , m_services(std::make_unique<HostServices>())
{
    declareServices();
}

PXAppDelegate::~PXAppDelegate()
{
    // The menus and dialogs go before the window's handlers, as they always did.
    m_scriptDialogs.reset();
    m_menus.reset();
    if (m_application) {
        g_signal_handlers_disconnect_by_data(m_application, this);
        // Releases the hold on the session's end, if one is in place, so a deleted delegate cannot
        // delay a logout.
        if (m_logoutInhibitor)
            gtk_application_uninhibit(m_application, m_logoutInhibitor);
    }
    // The toolkit's objects may outlive the delegate: none of them may call it afterwards.
    if (m_webView)
        g_signal_handlers_disconnect_by_data(m_webView, this);
    if (m_window)
        g_signal_handlers_disconnect_by_data(m_window, this);
    m_hostWindow->stopWatching();
    m_services->stopAll();
}

void PXAppDelegate::awakeFromNib()
{
    m_pagePort.setJsInitialized(false);
    m_pagePort.setLogVerboseData(1);
    m_pagePort.setLogSensitiveData(0);

    // Once, in the instance that shows the window, before its own bridge folder is made.
    LeftoverSweep::removeLeftoversOfEndedHosts();
    buildWindow();

    // Held keys and flags count alike: --inspector sets both alt and shift, so the inspector opens
    // below even with no key held.
    LaunchModifiers held = combine(readHeldModifiers(), m_launchFlags);
    m_pagePort.setIsDebugMode(PXDebugBehavior::launchWithDebugFeaturesAlreadyEnabledWithAltDown(held.alt, held.shift));
    // Crash reporting, the menus and dialogs; the update checks wait for the page (firstPageEnded).
    m_services->startThrough(lastServiceOfTheFirstFrame);
    LogWindowController::install();
    if (m_pagePort.isDebugMode())
        Log::showWindow(true);
    if (held.alt && held.shift) {
        if (auto* inspector = webInspector())
            webkit_web_inspector_show(inspector);
    }

    // Comes last, so that the window and the services of the first frame are in place before a
    // load hook can fire.
    navigateToMain();
}

void PXAppDelegate::applicationDidFinishLaunching()
{
    gtk_window_present(m_window);
    Log::msgFormat("Plivox Desktop launched.");
}

HostWindow::Hooks PXAppDelegate::windowHooks()
{
    return {
        .closeRequested = [this] { closeThisWindow(); },
        .keyPressed = [this](guint keyval, GdkModifierType state) { return handleKeyPress(keyval, state); },
        .loadChanged =
            [this](WebKitLoadEvent event) {
                // The page on its way has not said it is ready, whatever the one it replaces said.
                if (event == WEBKIT_LOAD_STARTED) {
                    // Remembered before pageReplaced(), because a load that fails must be able to
                    // restore it. A ready page whose link is refused goes from true to saved, then
                    // back to true in loadFailed.
                    m_readyBeforeLoad = m_pagePort.jsInitialized();
                    pageReplaced();
                }
                // The old page is gone from here on, so a later failure must not bring its
                // readiness back.
                if (event == WEBKIT_LOAD_COMMITTED)
                    m_readyBeforeLoad = false;
                if (event == WEBKIT_LOAD_FINISHED)
                    firstPageEnded();
            },
        .loadFailed =
            [this](WebKitLoadEvent event) {
                // Refused before it committed (a page's move away, say): the page in place stays, and
                // so does what it said about being ready.
                if (event != WEBKIT_LOAD_COMMITTED && m_readyBeforeLoad)
                    m_pagePort.setJsInitialized(true);
                m_readyBeforeLoad = false;
                firstPageEnded();
            },
    };
}

// Runs after each finished or failed load, not just the first, so both calls have to bear
// repeating. A failed load counts too, or the remaining services would wait forever for a page.
void PXAppDelegate::firstPageEnded()
{
    if (m_menus)
        m_menus->showMenuButtons();
    m_services->startAll();
}

void PXAppDelegate::buildWindow()
{
    m_hostWindow->buildWindow();
    // The first of three stages: the window's services here, those of the first frame in
    // awakeFromNib(), the rest in firstPageEnded().
    m_services->startThrough(lastServiceOfTheWindow);
}

std::optional<std::string> PXAppDelegate::bundleHomepage() const
{
    return Bundle::main().pathForResource("pxroot.html", "HTML");
}

void PXAppDelegate::navigateToURL(const std::string& path)
{
    if (!m_hostWindow->loadPage(path))
        showMissingPageMessage(path);
}

void PXAppDelegate::navigateToMain()
{
    if (auto homepage = bundleHomepage()) {
        navigateToURL(*homepage);
        return;
    }
    // The bundle has no such page, so the path is put together only to tell the user where it was
    // looked for.
    GUniquePtr<char> lookedFor(
        g_build_filename(Bundle::main().resourcesPath().c_str(), "HTML", "pxroot.html", nullptr));
    showMissingPageMessage(lookedFor.get());
}

void PXAppDelegate::showMissingPageMessage(const std::string& lookedFor)
{
    // Must precede the message: the navigation rules let a blank page through only once it is
    // announced.
    m_navigationPolicy->expectBlankPage();
    m_hostWindow->showMissingPageMessage(lookedFor);
}

void PXAppDelegate::closeThisWindow()
{
    requestTermination();
}

void PXAppDelegate::quitNow()
{
    // Teardown can lead back here, so only the first call does the work.
    if (m_quitting)
        return;
    m_quitting = true;
    Log::showWindow(false);
    // Disconnected before the window is destroyed, so its closing signals no longer reach this
    // delegate.
    if (m_window)
        g_signal_handlers_disconnect_by_data(m_window, this);
    m_hostWindow->destroyWindow();
    g_application_quit(G_APPLICATION(m_application));
}

// Returns true when the press was a host shortcut and has been handled, false to leave it to the
// page.
bool PXAppDelegate::handleKeyPress(guint keyval, GdkModifierType state)
{
    switch (hostKeyActionFor(keyval, state)) {
    case HostKeyAction::ToggleDebugMode:
        setIsDebugMode(!m_pagePort.isDebugMode());
        Log::msgFormat("Debug mode %@.", m_pagePort.isDebugMode() ? "on" : "off");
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
    return m_hostWindow->webInspector();
}
