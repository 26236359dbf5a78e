#include "desktop/LoginItemScriptMethods.h"

#include "desktop/AutostartLoginItem.h"
#include "script/MethodDispatcher.h"

void bindLoginItemMethods(MethodDispatcher& methods, AutostartLoginItem& loginItem)
{
    methods.bind("isLaunchAtStartup", [&loginItem](MethodCall&) { return Value(loginItem.isLaunchAtStartup()); });
    methods.bind("setLaunchAtStartup", [&loginItem](MethodCall& call) {
        // A refusal is in the log; the page asks isLaunchAtStartup for the state.
        (void)loginItem.setLaunchAtStartup(call.boolean(0));
        return Value();
    });
}
