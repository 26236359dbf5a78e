#pragma once

#include "wire/MethodTable.h"

#include <span>

class ChatCommands;
class DesktopIntegration;
class FileUploadService;
class LocalStorage;
class MethodDispatcher;
class NotificationPresenter;
class PXSoundSelection;
class PXAppDelegate;
class PreferencesStore;
class ScriptRequestService;
class SoundService;

// Everything that answers the page, handed to the subsystems' binding functions.
struct ScriptServices {
    PXAppDelegate& delegate;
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
