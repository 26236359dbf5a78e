// The delegate's application shell: the quit handshake and relaunch, the menus' actions, the
// update checks, the about box and the copyright text. The logic lives in QuitHandshake,
// UpdateOffer, ScriptDialogs and DeveloperActions (the menus and what the developer menu does);
// this file routes the delegate's operations to them.
#include "app/PXAppDelegate.h"

#include "app/AboutBox.h"
#include "app/Bundle.h"
#include "app/DeveloperActions.h"
#include "app/PXDebugBehavior.h"
#include "app/PXUtility.h"
#include "app/QuitHandshake.h"
#include "app/Relaunch.h"
#include "app/ReleaseChannel.h"
#include "app/ScriptDialogs.h"
#include "app/UpdateOffer.h"
#include "bridge/HostBridge.h"
#include "log/Log.h"
#include "notify/NotificationPresenter.h"
#include "store/AvatarCache.h"
#include "store/KeyringAndAvatars.h"
#include "store/PreferencesStore.h"
#include "util/Boundary.h"
#include "util/GUniquePtr.h"

std::unique_ptr<QuitHandshake> PXAppDelegate::makeQuitHandshake()
{
    return std::make_unique<QuitHandshake>(QuitHandshake::Steps {
        // A page the host has no connection to can neither be asked nor confirm.
        .pageIsReady = [this] { return m_pagePort.jsInitialized() && m_hostBridge && m_hostBridge->hasPage(); },
        .sendShutdown =
            [this] {
                inhibitSessionEnd();
                bool sent = js_beginShutdown();
                // A page held in a keyring call hears the command only once that call is
                // answered: it is cancelled, or answered with its failure while the keyring
                // still holds it.
                if (m_keyringAndAvatars)
                    m_keyringAndAvatars->cancelKeyringCalls();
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
    if (m_keyringAndAvatars)
        m_keyringAndAvatars->avatars().clearData();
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
    m_pagePort.setJsInitialized(true);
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
    m_pagePort.setJsInitialized(false);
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
    m_pagePort.setIsDebugMode(on);
    if (m_menus)
        m_menus->setDeveloperActionsVisible(on);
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
    m_menus = std::make_unique<DeveloperActions>(m_application, m_window, *this,
        DeveloperActions::Page { [this](const char* script, const char* description) {
                                    if (m_hostBridge)
                                        m_hostBridge->runScript(script, description);
                                },
            [this](const char* function, const char* description) {
                if (m_hostBridge)
                    m_hostBridge->callPageFunction(function, description);
            } });
    m_menus->setDeveloperActionsVisible(m_pagePort.isDebugMode());
    m_scriptDialogs = std::make_unique<ScriptDialogs>(m_webView, m_window, [this] { return m_pagePort.isDebugMode(); });
    watchSessionEnd();
}

void PXAppDelegate::checkForUpdatesClicked()
{
    if (m_updateOffer)
        m_updateOffer->checkNow(m_pagePort.isDebugMode());
}

UpdateFeed* PXAppDelegate::updateFeed() const
{
    return m_updateOffer ? m_updateOffer->feed() : nullptr;
}

// The developer menu's actions.

void PXAppDelegate::refreshClicked()
{
    navigateToMain();
}

void PXAppDelegate::forceGCClicked()
{
    if (m_menus)
        m_menus->runGarbageCollector();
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
    if (m_menus)
        m_menus->showLogFile();
}

bool PXAppDelegate::warnAboutDebugFeatures()
{
    return true;
}

void PXAppDelegate::simulate(DeveloperActions::Failure failure)
{
    if (warnAboutDebugFeatures() && m_menus)
        m_menus->simulate(failure);
}

void PXAppDelegate::OnSimulateJavascriptException()
{
    simulate(DeveloperActions::Failure::ScriptException);
}

void PXAppDelegate::OnSimulateJavascriptErrorAngularEvent()
{
    simulate(DeveloperActions::Failure::ScriptExceptionInAnEvent);
}

void PXAppDelegate::OnSimulateJavascriptNonexistentMethod()
{
    simulate(DeveloperActions::Failure::ScriptCallOfAMissingMethod);
}

void PXAppDelegate::OnSimulateJavascriptAssertion()
{
    simulate(DeveloperActions::Failure::FailedScriptAssertion);
}

void PXAppDelegate::OnSimulateJavascriptErrorCallback()
{
    simulate(DeveloperActions::Failure::ExceptionInACallback);
}

void PXAppDelegate::OnSimulateJavascriptErrorCallbackSetTimeout()
{
    simulate(DeveloperActions::Failure::ExceptionInATimerCallback);
}

void PXAppDelegate::OnSimulateBadOperation()
{
    simulate(DeveloperActions::Failure::BadNativeOperation);
}

void PXAppDelegate::OnSimulateNativeException()
{
    simulate(DeveloperActions::Failure::NativeException);
}

void PXAppDelegate::OnSimulateNativeAssertion()
{
    simulate(DeveloperActions::Failure::NativeAssertion);
}

void PXAppDelegate::OnSimulateNativeCrash()
{
    simulate(DeveloperActions::Failure::NativeCrash);
}
