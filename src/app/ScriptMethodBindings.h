#pragma once

#include "app/PageScriptMethods.h"
#include "app/ShellScriptMethods.h"
#include "wire/MethodTable.h"

#include <functional>

#include <span>

class ChatCommands;
class DesktopIntegration;
class FileUploadService;
class LocalStorage;
class MethodDispatcher;
class NotificationPresenter;
class PXSoundSelection;
class PagePort;
class PreferencesStore;
class ScriptRequestService;
class SoundService;

// Everything that answers the page, handed to the subsystems' binding functions.
struct ScriptServices {
    PagePort& page;
    // The page declared itself ready (after the port has recorded it): a waiting quit is decided.
    std::function<void()> pageBecameReady;
    PageWindow window;
    ShellRequests shell;
    PreferencesStore& preferences;
    ScriptRequestService& requests;
    FileUploadService& uploads;
    NotificationPresenter& notifications;
    ChatCommands& chatCommands;
    SoundService& sounds;
    PXSoundSelection& soundChooser;
    LocalStorage& storage;
    DesktopIntegration& desktop;
};

// The subsystems whose rows this build answers; every other host row raises "not available".
// A subsystem that lands adds itself here and binds all of its rows.
std::span<const Subsystem> landedSubsystems();

// Binds every row of every landed subsystem, each through its subsystem's own function.
void bindAllScriptMethods(MethodDispatcher&, const ScriptServices&);
