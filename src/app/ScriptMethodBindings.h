#pragma once

#include "app/PageScriptMethods.h"
#include "app/ShellScriptMethods.h"
#include "wire/MethodTable.h"

#include <functional>

#include <span>

class NotificationResponseCommands;
class IdleAndFileDialogs;
class FileUploadService;
class KeyringAndAvatars;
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
    NotificationResponseCommands& notificationResponses;
    SoundService& sounds;
    PXSoundSelection& soundChooser;
    KeyringAndAvatars& storage;
    IdleAndFileDialogs& idleAndFileDialogs;
};

// The subsystems whose rows this build answers; every other host row raises "not available".
// A subsystem listed here binds all of its rows.
std::span<const Subsystem> boundSubsystems();

// Binds every row of every bound subsystem, each through its subsystem's own function.
void bindAllScriptMethods(MethodDispatcher&, const ScriptServices&);
