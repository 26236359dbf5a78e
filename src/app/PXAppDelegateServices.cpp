// The host's services in the one order they are built, started and stopped in.
#include "app/PXAppDelegate.h"

#include "app/Bundle.h"
#include "app/CrashReporting.h"
#include "app/DeveloperActions.h"
#include "app/HostServices.h"
#include "app/HostWindow.h"
#include "app/LauncherBadge.h"
#include "app/NavigationPolicy.h"
#include "app/PXDebugBehavior.h"
#include "app/PageAuthority.h"
#include "app/ScriptDialogs.h"
#include "app/UpdateOffer.h"
#include "bridge/HostBridge.h"
#include "desktop/IdleAndFileDialogs.h"
#include "net/FileUploadService.h"
#include "net/ScriptRequestService.h"
#include "notify/DesktopNotifications.h"
#include "notify/DesktopSounds.h"
#include "store/KeyringAndAvatars.h"
#include "store/PreferencesStore.h"

#include <chrono>

namespace {

// How long quit waits for a thread the host started before it goes on without it.
constexpr std::chrono::seconds s_crashDeliveryStopBound { 2 };
constexpr std::chrono::seconds s_updateFetchStopBound { 2 };

} // namespace

void PXAppDelegate::declareServices()
{
    HostServices& services = *m_services;
    // Built with the window (buildWindow), in this order: the script bridge and the web context
    // before the web view, whose first web process reads the context; what answers the page after
    // the bridge it answers through; the rows last. Stopped in the reverse order: the page
    // authority before the bridge it points into, the notifications (whose handlers send page
    // commands and play sounds) before the sounds, idle reports (run through the bridge) before it.
    services.hold("keyring and avatars", m_keyringAndAvatars, [this] {
        m_keyringAndAvatars = std::make_unique<KeyringAndAvatars>(
            [] { return Bundle::main().infoString("CFBundleIdentifier"); }, m_preferences);
    });
    services.hold("script bridge", m_hostBridge, [this] { startScriptBridge(); });
    services.add({ "web view",
        [this] {
            Value extras = m_preferences.get("WebKitDeveloperExtras");
            m_hostWindow->buildView(extras.isBoolean() && extras.asBoolean());
        },
        {}, std::chrono::milliseconds(0) });
    services.hold("server requests", m_scriptRequests, [this] {
        if (m_scriptBridgeRuns)
            m_scriptRequests = std::make_unique<ScriptRequestService>();
    });
    services.hold("file uploads", m_fileUploads, [this] {
        if (m_scriptBridgeRuns)
            m_fileUploads = std::make_unique<FileUploadService>();
    });
    services.hold("navigation policy", m_navigationPolicy, [this] {
        m_navigationPolicy = std::make_unique<NavigationPolicy>(m_htmlFolder, [this] { navigateToMain(); });
        m_navigationPolicy->attach(m_webView);
    });
    // Only the web process that shows this view's page is answered.
    services.hold("page authority", m_pageAuthority,
        [this] { m_pageAuthority = std::make_unique<PageAuthority>(m_webView, *m_hostBridge, m_htmlFolder); });
    services.hold("launcher badge", m_launcherBadge, [this] {
        if (m_scriptBridgeRuns)
            m_launcherBadge
                = std::make_unique<LauncherBadge>(Bundle::main().infoString("CFBundleIdentifier") + ".desktop");
    });
    services.hold("sounds", m_sounds, [this] {
        if (m_scriptBridgeRuns)
            m_sounds = std::make_unique<DesktopSounds>(resourceFolder("sounds"));
    });
    services.hold("notifications", m_notifications, [this] {
        if (m_scriptBridgeRuns)
            m_notifications = std::make_unique<DesktopNotifications>(windowTitle, &m_sounds->service());
    });
    services.hold("idle detection and file dialogs", m_idleAndFileDialogs, [this] {
        if (m_scriptBridgeRuns)
            m_idleAndFileDialogs = std::make_unique<IdleAndFileDialogs>(*m_hostBridge, [this] { return m_window; });
    });
    services.add({ lastServiceOfTheWindow, [this] { bindPageRows(); }, {}, std::chrono::milliseconds(0) });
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
