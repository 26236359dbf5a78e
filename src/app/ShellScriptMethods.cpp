#include "app/ShellScriptMethods.h"

#include "app/PXAppDelegate.h"
#include "script/MethodDispatcher.h"

void bindShellMethods(MethodDispatcher& methods, PXAppDelegate& delegate)
{
    methods.bind("youCanExitNow", [&delegate](MethodCall&) {
        delegate.youCanExitNow();
        return Value();
    });
    methods.bind("getCopyrightText", [&delegate](MethodCall&) { return Value(delegate.getCopyrightText()); });
}
