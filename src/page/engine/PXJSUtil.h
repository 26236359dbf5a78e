#pragma once

#include "page/engine/JSArgument.h"
#include "util/GRefPtr.h"
#include "util/Value.h"

#include <functional>
#include <jsc/jsc.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one place where the agent runs script text of the host's and calls page functions back.
// Everything runs on the main thread, except callSyncJSFunction and callAsyncJSFunction, which may
// be called from any thread and hop to the main queue. Failures of the bridge itself (host script
// that does not parse, a broken forwarder) are logged with pageLog() and raised as NativeException.
class PXJSUtil {
public:
    using Completion = std::function<void(JSCValue* result)>;

    PXJSUtil() = delete;

    // Runs the code inside a try wrapper that hands an exception to pd.util.handleException;
    // false when the code threw.
    static bool runJavascript(std::string_view code, JSCContext*, std::string_view description);

    // Calls one of the page's functions, named by a dotted path from its "pd" namespace, with string
    // arguments, in the same try wrapper runJavascript gives `code`: an exception on the way (the
    // path not defined yet, the function missing or throwing) goes to pd.util.handleException with
    // the description and `code`, the call's own text. The function is called on the object that
    // holds it. False when it threw. `code` is never compiled: it only names the call in reports.
    static bool invokePageFunction(std::string_view function, const std::vector<std::string>& arguments,
        std::string_view code, JSCContext*, std::string_view description);

    // The expression's value; undefined when it threw.
    static GRefPtr<JSCValue> evaluateJavascriptExpressionAsJSValueRef(
        std::string_view expression, JSCContext*, std::string_view description);
    static Value evaluateJavascriptExpression(std::string_view expression, JSCContext*, std::string_view description);

    // Calls pd.util.forwardCallWithErrorHandling(function, description, arguments...) with the
    // global object as receiver and returns its result. A null function is passed as undefined.
    static GRefPtr<JSCValue> invokeJSFunction(
        JSCValue* function, JSCContext*, const JSArguments&, std::string_view description);
    static GRefPtr<JSCValue> internalCallJSFunction(
        JSCValue* function, JSCContext*, const JSArguments&, std::string_view description);

    // From any thread; waits until the call has run on the main thread. The result comes back as a
    // native value, because a script value must never be held or dropped off the main thread. A
    // native failure of the call is rethrown in the calling thread.
    static Value callSyncJSFunction(JSCValue* function, JSCContext*, JSArguments, std::string description);

    // From any thread. On the main thread the call and the completion have run when this returns;
    // otherwise both run later on the main queue, in posting order. A failure of a posted call is
    // logged by the queue.
    static void callAsyncJSFunction(
        JSCValue* function, JSCContext*, JSArguments, std::string description, Completion = nullptr);

    // Evaluates the expression in the context for a page function and calls that through the
    // forwarder as a callback would be: no arguments, no completion. An expression that does not
    // parse and a broken forwarder are native failures; an expression that throws goes to the
    // page's exception handler.
    static void callExpressionThroughForwarder(std::string_view expression, JSCContext*, std::string description);

    static std::string stringToJavascriptStringLiteral(std::string_view text);

    // Standard conversion; a null value gives undefined.
    static Value objectWithJSValueRef(JSCValue*, JSCContext*);

    // "message: {properties}" of a thrown value; "unknown error" for a null one.
    static std::string stringWithJavascriptExceptionObject(JSCValue* exception, JSCContext*);
    // The same for an exception as the GLib API reports it.
    static std::string stringWithJavascriptException(JSCException*, JSCContext*);

    // The script value's string conversion; none when the conversion throws.
    static std::optional<std::string> stringWithJSValue(JSCValue*);

    // True for a null pointer, undefined and null (the script bridge hands null over as none).
    static bool IsNullOrUndefined(JSCValue*);

    // Own enumerable properties, converted; none for null, undefined and non-objects.
    static std::optional<Value::Dictionary> dictionaryFromWebScriptObject(JSCValue*);

    // The string elements in index order (others skipped); none for null and undefined.
    static std::optional<std::vector<std::string>> arrayFromWebScriptObject(JSCValue*);

    // "length" bytes, byte i being the low 8 bits of element i's integer value.
    static Value::Bytes dataWithJavascriptUint8Array(JSCValue*);
};
