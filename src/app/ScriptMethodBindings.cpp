/*
 * Connects the script methods the page can call to the services that answer them.
 * bindAllScriptMethods hands the one dispatcher to each subsystem's binding function in turn, with
 * just the services that subsystem needs, while boundSubsystems reports which subsystems are
 * covered.
 */
#include "app/ScriptMethodBindings.h"

#include "app/DiagnosticScriptMethods.h"
#include "app/PXUtility.h"
#include "app/PageScriptMethods.h"
#include "app/ShellScriptMethods.h"
#include "bridge/PagePort.h"
#include "bridge/PageStateScriptMethods.h"
#include "desktop/FileDialogScriptMethods.h"
#include "desktop/IdleAndFileDialogs.h"
#include "desktop/IdleScriptMethods.h"
#include "desktop/LoginItemScriptMethods.h"
#include "net/RequestScriptMethods.h"
#include "notify/NotificationScriptMethods.h"
#include "notify/SoundScriptMethods.h"
#include "script/LogScriptMethods.h"
#include "script/MethodDispatcher.h"
#include "store/AvatarScriptMethods.h"
#include "store/KeyringAndAvatars.h"
#include "store/KeyringScriptMethods.h"
#include "store/PreferenceScriptMethods.h"

#include <array>

namespace {

// Kept in step with bindAllScriptMethods by hand: a new subsystem needs an entry here and a call
// there, as neither is derived from the other.
constexpr std::array s_bound { Subsystem::Page, Subsystem::Log, Subsystem::Diagnostics, Subsystem::Preferences,
    Subsystem::Requests, Subsystem::Keyring, Subsystem::Avatars, Subsystem::Notifications, Subsystem::Sounds,
    Subsystem::Idle, Subsystem::FileDialogs, Subsystem::Shell, Subsystem::LoginItem };

} // namespace

// The span points at a constant array with static storage, so callers may keep it for the whole
// run.
std::span<const Subsystem> boundSubsystems()
{
    return s_bound;
}

void bindAllScriptMethods(MethodDispatcher& methods, const ScriptServices& services)
{
    bindPageStateMethods(methods, services.page, services.pageBecameReady);
    bindPageMethods(methods, services.window);
    bindLogMethods(methods, services.page);
    bindDiagnosticMethods(methods, services.page);
    bindPreferenceMethods(methods, services.preferences);
    bindKeyringMethods(methods, services.storage.keychain(), &services.storage.keyringWorker());
    bindAvatarMethods(methods, services.storage.avatars());
    bindRequestMethods(methods, services.requests, services.uploads);
    bindNotificationMethods(methods, services.notifications, services.notificationResponses);
    bindSoundMethods(methods, services.sounds, services.soundChooser);
    bindIdleMethods(methods, services.idleAndFileDialogs.idle());
    bindFileDialogMethods(methods, services.idleAndFileDialogs.fileDialogs());
    bindShellMethods(methods, services.shell);
    // The login item comes from PXUtility and not from the services, so ScriptServices has no
    // member for it.
    bindLoginItemMethods(methods, PXUtility::loginItem());
}
