/*
 * Binds script methods that read or update the one PagePort, which they capture by reference, so
 * it must outlive every call to them.
 */
#include "bridge/PageStateScriptMethods.h"

#include "bridge/PagePort.h"
#include "script/MethodDispatcher.h"

void bindPageStateMethods(MethodDispatcher& methods, PagePort& page, std::function<void()> pageBecameReady)
{
    methods.bind("setJavascriptInitialized", [&page, pageBecameReady = std::move(pageBecameReady)](MethodCall&) {
        // Set before the callback runs, so the callback already sees jsInitialized() as true.
        page.setJsInitialized(true);
        if (pageBecameReady)
            pageBecameReady();
        return Value();
    });
    methods.bind("isDebugMode", [&page](MethodCall&) { return Value(page.isDebugMode()); });
    // Only exactly 1 counts: in debug mode, a level of 2 still yields false.
    methods.bind(
        "hostVerboseLogging", [&page](MethodCall&) { return Value(page.isDebugMode() && page.logVerboseData() == 1); });
    methods.bind("hostSensitiveLogging",
        [&page](MethodCall&) { return Value(page.isDebugMode() && page.logSensitiveData() == 1); });
}
