/*
 * Binds the page's logMessage call to the log. The handler keeps a reference to page, which must
 * outlive the binding.
 */
#include "script/LogScriptMethods.h"

#include "log/PageLogLines.h"
#include "script/MethodDispatcher.h"
#include "script/PageState.h"

void bindLogMethods(MethodDispatcher& methods, const PageState& page)
{
    methods.bind("logMessage", [&page](MethodCall& call) {
        logPageLine(call.stringOrEmpty(0), static_cast<int32_t>(call.integer(1)), page.isDebugMode());
        return Value();
    });
}
