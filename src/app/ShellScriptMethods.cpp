/*
 * Binds two script methods to host callbacks, copied into the handlers so that these don't depend
 * on the caller's ShellRequests.
 */
#include "app/ShellScriptMethods.h"

#include "script/MethodDispatcher.h"

void bindShellMethods(MethodDispatcher& methods, const ShellRequests& host)
{
    methods.bind("youCanExitNow", [youCanExitNow = host.youCanExitNow](MethodCall&) {
        youCanExitNow();
        return Value();
    });
    methods.bind(
        "getCopyrightText", [copyrightText = host.copyrightText](MethodCall&) { return Value(copyrightText()); });
}
