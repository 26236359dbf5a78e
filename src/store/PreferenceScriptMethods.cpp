/*
 * Binds the page's two preference calls to one store key; setting without a string argument passes
 * undefined, which makes the store remove the key.
 */
#include "store/PreferenceScriptMethods.h"

#include "script/MethodDispatcher.h"
#include "store/PreferencesStore.h"

void bindPreferenceMethods(MethodDispatcher& methods, PreferencesStore& preferences)
{
    methods.bind("preferences", [&preferences](MethodCall&) { return preferences.get("Preferences"); });
    methods.bind("setPreferences", [&preferences](MethodCall& call) {
        auto* value = call.string(0);
        preferences.set("Preferences", value ? Value(*value) : Value());
        return Value();
    });
}
