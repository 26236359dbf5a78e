#include "app/DiagnosticScriptMethods.h"

#include "crash/CrashReporter.h"
#include "crash/ScriptException.h"
#include "log/LastLogRing.h"
#include "log/LogScopeMap.h"
#include "script/MethodDispatcher.h"
#include "script/PageState.h"

#include <memory>

void bindDiagnosticMethods(MethodDispatcher& methods, const PageState& page)
{
    // The page's open scopes: shared by the two rows, which the dispatcher keeps.
    auto scopes = std::make_shared<LogScopeMap>();
    methods.bind("logOpenScope", [&page, scopes](MethodCall& call) {
        return Value(scopes->open(call.stringOrEmpty(0), static_cast<int32_t>(call.integer(1)), page.isDebugMode()));
    });
    methods.bind("logCloseScope", [scopes](MethodCall& call) {
        if (auto* identifier = call.string(0))
            scopes->close(*identifier);
        return Value();
    });
    methods.bind("addDebugBreadcrumb", [](MethodCall& call) {
        if (auto* reporter = CrashReporter::shared())
            reporter->leaveBreadcrumb(call.stringOrEmpty(0));
        return Value();
    });
    // Raises "JSException: …" for the exception hook; the dispatcher answers the page undefined.
    methods.bind("handleJavascriptException",
        [](MethodCall& call) -> Value { handleJavascriptException(call.value(0), LastLogRing::shared()); });
}
