/*
 * Binds the script's sound calls to the service and the chooser, both held by reference, so they
 * must outlive the bindings.
 */
#include "notify/SoundScriptMethods.h"

#include "notify/PXSoundSelection.h"
#include "notify/SoundService.h"
#include "script/MethodDispatcher.h"

void bindSoundMethods(MethodDispatcher& methods, SoundService& sounds, PXSoundSelection& chooser)
{
    methods.bind("playSound",
        [&sounds](MethodCall& call) { return Value(static_cast<double>(sounds.playSound(call.string(0)))); });
    methods.bind("getUserSelectedSoundFile", [&chooser](MethodCall& call) {
        // The completion below keeps this reference, because the panel answers after the method
        // has returned.
        ScriptCallbackRef completion = call.callback(2);
        chooser.getUserSelectedSound(call.string(0), call.stringOrEmpty(1), [completion](const std::string* name) {
            // A null name reaches the script as an empty string.
            completion->invokeAsyncWithArguments(
                { Value(name ? *name : std::string()) }, "getUserSelectedSoundFile callback");
        });
        return Value();
    });
    methods.bind("closeSoundSelectionPanel", [&chooser](MethodCall&) {
        chooser.close();
        return Value();
    });
}
