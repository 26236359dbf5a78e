/*
 * Runs host script text in a page's context, calls page functions and brings their results back as
 * native values. Host code is compiled with the Function constructor inside a try whose catch
 * reports to pd.util.handleException, while callbacks go through the page's own forwarder. Code
 * that does not compile and a broken forwarder are logged and thrown as native exceptions. Calls
 * made off the main thread are posted to the main queue, and the synchronous one blocks until its
 * task has filled a shared record. Script errors stay pending on the context, so a call is
 * bracketed by clearing the old one and checking for a new one.
 */
#include "page/engine/PXJSUtil.h"

#include "page/engine/JSCExceptionValue.h"
#include "page/engine/MainQueue.h"
#include "page/engine/PageLog.h"
#include "page/engine/ScriptText.h"
#include "page/engine/ValueJSC.h"
#include "util/NativeException.h"
#include "util/ScriptLiteral.h"

#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// What makeFunction returns: exactly one of the two members is set, so testing the exception is
// enough.
struct MadeFunction {
    GRefPtr<JSCValue> function;
    GRefPtr<JSCException> exception;
};

// An anonymous function with the given body (and one parameter where one is named), made by the
// global Function constructor: the body is parsed as a function body, so no text in it can close
// the function early and run outside it. A body that does not parse gives the engine's SyntaxError.
MadeFunction makeFunction(JSCContext* context, std::string_view body, std::string_view parameter = {})
{
    // An exception left from earlier work would otherwise be taken below for a failure of this
    // construction.
    jsc_context_clear_exception(context);
    auto constructor = adoptGRef(jsc_context_get_value(context, "Function"));
    // The page can replace the global Function. The exception made here is returned and not
    // thrown, so nothing becomes pending on the context.
    if (!jsc_value_is_constructor(constructor.get()))
        return { nullptr,
            adoptGRef(jsc_exception_new_with_name(context, "TypeError", "Function is not a constructor")) };

    auto bodyValue = jscValueFromValue(context, Value(body));
    GRefPtr<JSCValue> function;
    if (parameter.empty()) {
        function
            = adoptGRef(jsc_value_constructor_call(constructor.get(), JSC_TYPE_VALUE, bodyValue.get(), G_TYPE_NONE));
    } else {
        // One string may name several parameters separated by commas, as s_invokerParameters does;
        // the Function constructor splits them.
        auto parameterValue = jscValueFromValue(context, Value(parameter));
        function = adoptGRef(jsc_value_constructor_call(
            constructor.get(), JSC_TYPE_VALUE, parameterValue.get(), JSC_TYPE_VALUE, bodyValue.get(), G_TYPE_NONE));
    }
    if (auto exception = takeException(context))
        return { nullptr, std::move(exception) };
    // A replacement constructor can succeed and still return something that cannot be called.
    if (!jsc_value_is_function(function.get()))
        return { nullptr,
            adoptGRef(jsc_exception_new_with_name(context, "TypeError", "Function did not make a function")) };
    return { std::move(function), nullptr };
}

// Logs before throwing, so the line is written even if a caller catches the exception and goes on.
// The log line is separate from the name because it usually carries the exception text as well.
[[noreturn]] void failure(std::string logLine, std::string name, std::string reason)
{
    pageLog(std::move(logLine));
    raiseNativeException(std::move(name), std::move(reason));
}

// The wrapper made into a function; a body that does not parse is a native failure named
// after the operation, carrying the caller's code and the engine's exception.
GRefPtr<JSCValue> functionOrFailure(JSCContext* context, std::string_view body, std::string_view code,
    const std::string& operation, std::string_view parameter = {})
{
    auto made = makeFunction(context, body, parameter);
    if (made.exception) {
        // For the operation "runJavascript" the name becomes "runJavascript / Error calling
        // JSObjectMakeFunction", and the reason quotes the caller's code, not the wrapped body
        // that was compiled.
        std::string reason = "With code:\"" + std::string(code)
            + "\", Exception object: " + PXJSUtil::stringWithJavascriptException(made.exception.get(), context);
        std::string name = operation + " / Error calling JSObjectMakeFunction";
        failure(name + " " + reason, name, reason);
    }
    return std::move(made.function);
}

// The catch of the wrapper: the page's handler gets the exception. `beforeHandler` runs first.
std::string wrapperTail(std::string_view description, std::string_view code, std::string_view beforeHandler = {})
{
    // The leading brace closes the "try{" that the caller's body opened, so the two must be kept
    // in step. Description and code go in as string literals; quotes or line breaks in them cannot
    // end the catch early.
    return "}catch(e){\n " + std::string(beforeHandler) + "pd.util.handleException(null,null,null,null,e,"
        + stringToJavascriptStringLiteral(description) + "," + stringToJavascriptStringLiteral(code) + "); }";
}

// The wrapper's parameter through which its catch tells the agent that the code threw.
constexpr std::string_view s_threwParameter = "__pdHostScriptThrew";

// The marker owns a share of the flag: a script that kept the marker can still call it safely.
using ThrewFlag = std::shared_ptr<bool>;

void markThrown(gpointer flag)
{
    **static_cast<ThrewFlag*>(flag) = true;
}

// Runs when the engine destroys the marker function, which garbage collection may put long after
// the native caller has returned. It drops the marker's share of the flag.
void releaseThrewFlag(gpointer flag)
{
    delete static_cast<ThrewFlag*>(flag);
}

GRefPtr<JSCValue> scriptValueOf(JSCContext* context, const JSArgument& argument)
{
    // An empty script reference is passed as undefined, so a converted argument is never a null
    // pointer for this alternative.
    if (auto* scriptValue = std::get_if<GRefPtr<JSCValue>>(&argument))
        return *scriptValue ? *scriptValue : adoptGRef(jsc_value_new_undefined(context));
    return jscValueFromValue(context, std::get<Value>(argument));
}

// The integer value of a script "length", 0 when it is not a positive number.
uint32_t lengthOf(JSCValue* object)
{
    auto length = adoptGRef(jsc_value_object_get_property(object, "length"));
    if (!jsc_value_is_number(length.get()))
        return 0;
    double number = jsc_value_to_double(length.get());
    // Written as a negation so that NaN also gives 0. A length of 0.5 gives 0 and 2.7 gives 2;
    // larger values are capped at 4294967295 because converting a double outside the integer's
    // range is undefined.
    if (!(number >= 1))
        return 0;
    return static_cast<uint32_t>(std::min(std::floor(number), 4294967295.0));
}

} // namespace

bool PXJSUtil::runJavascript(std::string_view code, JSCContext* context, std::string_view description)
{
    // Code is put on lines of its own: the line break after it ends a trailing "//" comment, which
    // would otherwise swallow the catch.
    std::string body = "try{\n";
    body += code;
    body += "\n";
    // The marker is called ahead of the handler, so the throw is recorded even when
    // pd.util.handleException is missing or throws itself.
    body += wrapperTail(description, code, std::string(s_threwParameter) + "();\n ");

    auto function = functionOrFailure(context, body, code, "runJavascript", s_threwParameter);
    auto threw = std::make_shared<bool>(false);
    // The marker gets a heap-allocated share of the flag, which releaseThrewFlag deletes; the
    // local share keeps the flag readable after the call.
    auto marker = adoptGRef(jsc_value_new_function(
        context, nullptr, G_CALLBACK(markThrown), new ThrewFlag(threw), releaseThrewFlag, G_TYPE_NONE, 0));
    // Whatever escapes the page's handler is dropped: the host has nothing to do with it.
    auto ignored = adoptGRef(jsc_value_function_call(function.get(), JSC_TYPE_VALUE, marker.get(), G_TYPE_NONE));
    // The flag covers an exception that the catch saw, while a pending one covers whatever got out
    // of the wrapper. Either makes the result false.
    bool escaped = jsc_context_get_exception(context) != nullptr;
    jsc_context_clear_exception(context);
    return !*threw && !escaped;
}

namespace {

// The page function's caller, fixed text: it walks the path from "pd" as the script `pd.a.b(…)`
// would, failing with the engine's own errors where that script fails, and calls the function on
// the object holding it. The catch is runJavascript's.
constexpr std::string_view s_invokerParameters = "__pdMembers, __pdArguments, __pdDescription, __pdCode, __pdCall, "
                                                 "__pdHostScriptThrew";
// For the path "pd.a.b" the members are "a" and "b": the loop ends with holder at pd.a and target
// at the function. If pd.a is undefined, the second step throws "undefined is not an object
// (evaluating 'pd.a.b')". Function.prototype.apply is called directly, so a property named "apply"
// on the page's function is not consulted.
constexpr std::string_view s_invokerBody = R"js(try{
 var target = pd, holder, reached = "pd";
 for (var i = 0; i < __pdMembers.length; ++i) {
  reached += "." + __pdMembers[i];
  if (target === undefined || target === null)
   throw new TypeError(String(target) + " is not an object (evaluating '" + reached + "')");
  holder = target;
  target = target[__pdMembers[i]];
 }
 if (typeof target !== "function")
  throw new TypeError(reached + " is not a function. (In '" + __pdCall + "', '" + reached + "' is " + String(target) + ")");
 Function.prototype.apply.call(target, holder, __pdArguments);
}catch(e){
 __pdHostScriptThrew();
 pd.util.handleException(null,null,null,null,e,__pdDescription,__pdCode); })js";

} // namespace

bool PXJSUtil::invokePageFunction(std::string_view function, const std::vector<std::string>& arguments,
    std::string_view code, JSCContext* context, std::string_view description)
{
    auto members = Value::Array();
    std::string_view rest = function;
    size_t dot = rest.find('.');
    // The path needs "pd" and at least one member after it. "pd" alone or "window.a" is a native
    // failure, raised before any script runs.
    if (rest.substr(0, dot) != "pd" || dot == std::string_view::npos)
        failure("invokePageFunction / not a function of the page's namespace: " + std::string(function),
            "invokePageFunction / not a function of the page's namespace", std::string(function));
    rest.remove_prefix(dot + 1);
    // Splits what follows "pd.": "a.b" gives "a", then "b", where no further dot ends the loop.
    // Names are passed as data, not as script text.
    while (true) {
        dot = rest.find('.');
        members.emplace_back(std::string(rest.substr(0, dot)));
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    Value::Array argumentValues;
    argumentValues.reserve(arguments.size());
    for (auto& argument : arguments)
        argumentValues.emplace_back(argument);
    // One closing semicolon is dropped so that the call reads as an expression in the "is not a
    // function" message: pd.a.b("x"); is shown as pd.a.b("x").
    std::string_view call = code;
    if (!call.empty() && call.back() == ';')
        call.remove_suffix(1);

    // The compiled text is fixed; the caller's code is handed over here just to be quoted if
    // compiling fails.
    auto invoker = functionOrFailure(context, s_invokerBody, code, "invokePageFunction", s_invokerParameters);
    auto threw = std::make_shared<bool>(false);
    auto marker = adoptGRef(jsc_value_new_function(
        context, nullptr, G_CALLBACK(markThrown), new ThrewFlag(threw), releaseThrewFlag, G_TYPE_NONE, 0));
    // The order must match s_invokerParameters, since the values are bound by position. This array
    // owns the references while the raw pointers below are in use.
    GRefPtr<JSCValue> parameters[] = { jscValueFromValue(context, Value(std::move(members))),
        jscValueFromValue(context, Value(std::move(argumentValues))), jscValueFromValue(context, Value(description)),
        jscValueFromValue(context, Value(code)), jscValueFromValue(context, Value(call)), marker };
    JSCValue* raw[std::size(parameters)];
    for (size_t i = 0; i < std::size(parameters); ++i)
        raw[i] = parameters[i].get();
    jsc_context_clear_exception(context);
    // Whatever escapes the page's handler is dropped, as runJavascript drops it.
    auto ignored = adoptGRef(jsc_value_function_callv(invoker.get(), std::size(raw), raw));
    bool escaped = jsc_context_get_exception(context) != nullptr;
    jsc_context_clear_exception(context);
    return !*threw && !escaped;
}

GRefPtr<JSCValue> PXJSUtil::evaluateJavascriptExpressionAsJSValueRef(
    std::string_view expression, JSCContext* context, std::string_view description)
{
    // The opening parenthesis has to share a line with "return": a line break straight after
    // "return" would end the statement and give undefined. The line break before the closing one
    // ends a trailing "//" comment. An expression with a semicolon at its end does not parse and
    // is a native failure.
    std::string body = "try{\n return (\n";
    body += expression;
    body += "\n);\n ";
    // No marker here: after the handler the wrapper ends without a return, so a caller cannot tell
    // an expression that threw from one whose value is undefined.
    body += wrapperTail(description, expression);

    auto function = functionOrFailure(context, body, expression, "evaluateJavascriptExpressionAsJSValueRef");
    auto result = adoptGRef(jsc_value_function_call(function.get(), G_TYPE_NONE));
    // This is an exception thrown by the handler itself, or in reaching it; it is taken off the
    // context and dropped.
    if (takeException(context) || !result)
        return adoptGRef(jsc_value_new_undefined(context));
    return result;
}

Value PXJSUtil::evaluateJavascriptExpression(
    std::string_view expression, JSCContext* context, std::string_view description)
{
    auto result = evaluateJavascriptExpressionAsJSValueRef(expression, context, description);
    return objectWithJSValueRef(result.get(), context);
}

GRefPtr<JSCValue> PXJSUtil::invokeJSFunction(
    JSCValue* function, JSCContext* context, const JSArguments& arguments, std::string_view description)
{
    auto reasonFor = [&](const std::string& exceptionText) {
        return "With description:\"" + std::string(description) + "\", Exception object: " + exceptionText;
    };

    // The callback, the description, then its own arguments; the vector's references keep each
    // converted value alive until the forwarder has returned.
    std::vector<GRefPtr<JSCValue>> argumentValues;
    argumentValues.reserve(arguments.size() + 2);
    argumentValues.push_back(function ? GRefPtr<JSCValue>(function) : adoptGRef(jsc_value_new_undefined(context)));
    argumentValues.push_back(jscValueFromValue(context, Value(description)));
    for (const auto& argument : arguments)
        argumentValues.push_back(scriptValueOf(context, argument));

    // Looked up anew on every call: the page may define or replace its forwarder at any time.
    auto fetcher = makeFunction(context, "return pd.util.forwardCallWithErrorHandling");
    // Compiling the fetcher does not touch pd. A page without pd or pd.util fails in the next
    // check, when the fetcher runs.
    if (fetcher.exception) {
        auto text = stringWithJavascriptException(fetcher.exception.get(), context);
        failure("invokeJSFunction / JS exception creating reference to forward fetcher: " + text,
            "invokeJSFunction / JS exception creating reference to forward fetcher", reasonFor(text));
    }

    jsc_context_clear_exception(context);
    auto forwarder = adoptGRef(jsc_value_function_call(fetcher.function.get(), G_TYPE_NONE));
    if (auto exception = takeException(context)) {
        auto text = stringWithJavascriptException(exception.get(), context);
        failure("invokeJSFunction / JS exception calling fn to get forwarder: " + text,
            "invokeJSFunction / JS exception creating calling fn to get forwarder", reasonFor(text));
    }

    // Only undefined and null cannot become objects; the error is the one the engine gives.
    if (!forwarder || jsc_value_is_undefined(forwarder.get()) || jsc_value_is_null(forwarder.get())) {
        // This is the case of a pd.util that exists but has no forwarder: the fetcher then returns
        // undefined without throwing.
        auto error = makeTypeError(context,
            forwarder && jsc_value_is_null(forwarder.get()) ? "null is not an object" : "undefined is not an object");
        auto text = stringWithJavascriptExceptionObject(error.get(), context);
        failure("invokeJSFunction / JS exception converting forwarder to object: " + text,
            "invokeJSFunction / JS exception converting forwarder to object", reasonFor(text));
    }

    // The engine would quietly return nothing for an object it cannot call; that would lose the
    // callback without a word, so it fails like a forwarder that throws.
    if (!jsc_value_is_function(forwarder.get())) {
        auto error = makeTypeError(context, "pd.util.forwardCallWithErrorHandling is not a function");
        auto text = stringWithJavascriptExceptionObject(error.get(), context);
        failure("invokeJSFunction / JS exception calling forwarder: " + text,
            "invokeJSFunction / JS exception calling forwarder", reasonFor(text));
    }

    std::vector<JSCValue*> parameters;
    parameters.reserve(argumentValues.size());
    for (const auto& value : argumentValues)
        parameters.push_back(value.get());

    jsc_context_clear_exception(context);
    auto result = adoptGRef(jsc_value_function_callv(forwarder.get(), parameters.size(), parameters.data()));
    // Only what the forwarder lets out arrives here. If it catches the callback's exception, the
    // call looks like any other return.
    if (auto exception = takeException(context)) {
        auto text = stringWithJavascriptException(exception.get(), context);
        failure("invokeJSFunction / JS exception calling forwarder: " + text,
            "invokeJSFunction / JS exception calling forwarder", reasonFor(text));
    }
    return result ? result : adoptGRef(jsc_value_new_undefined(context));
}

GRefPtr<JSCValue> PXJSUtil::internalCallJSFunction(
    JSCValue* function, JSCContext* context, const JSArguments& arguments, std::string_view description)
{
    return invokeJSFunction(function, context, arguments, description);
}

Value PXJSUtil::callSyncJSFunction(
    JSCValue* function, JSCContext* context, JSArguments arguments, std::string description)
{
    // Posting and waiting here would block the very thread that has to run the task.
    if (isMainThread()) {
        auto result = internalCallJSFunction(function, context, arguments, description);
        return objectWithJSValueRef(result.get(), context);
    }

    // Lives on the waiting thread's stack and is captured by reference, which holds because this
    // function does not return before the task has set done. The caller must not hold a lock that
    // the main thread needs to reach its queue, or the wait never ends.
    struct Rendezvous {
        std::mutex lock;
        std::condition_variable condition;
        bool done { false };
        Value result;
        std::exception_ptr failure;
    } rendezvous;

    // The task owns its references, so the last of them is dropped on the main thread.
    postToMainQueue([&rendezvous, function = GRefPtr<JSCValue>(function), context = GRefPtr<JSCContext>(context),
                        arguments = std::move(arguments), description = std::move(description)]() {
        Value result;
        std::exception_ptr failure;
        try {
            auto scriptResult = internalCallJSFunction(function.get(), context.get(), arguments, description);
            // Converted while still on the main thread; the script result is released at the end
            // of this block, before the waiter is woken.
            result = objectWithJSValueRef(scriptResult.get(), context.get());
        } catch (...) {
            // The exception is carried to the waiting thread. If it left the task, done would stay
            // false and the caller would wait forever.
            failure = std::current_exception();
        }
        // Notifying under the lock keeps the waiter from returning, and destroying the condition
        // variable, while notify_one is still using it.
        std::lock_guard guard(rendezvous.lock);
        rendezvous.result = std::move(result);
        rendezvous.failure = failure;
        rendezvous.done = true;
        rendezvous.condition.notify_one();
    });

    std::unique_lock guard(rendezvous.lock);
    // The predicate covers a task that finished before the wait began as well as spurious wakeups.
    rendezvous.condition.wait(guard, [&] { return rendezvous.done; });
    if (rendezvous.failure)
        std::rethrow_exception(rendezvous.failure);
    // Moved explicitly, because returning a member of a local object would copy it.
    return std::move(rendezvous.result);
}

void PXJSUtil::callAsyncJSFunction(
    JSCValue* function, JSCContext* context, JSArguments arguments, std::string description, Completion completion)
{
    // A native failure here passes straight to the caller, and the completion is not called. In
    // the posted case the completion is skipped too, but the failure ends in the queue.
    if (isMainThread()) {
        auto result = internalCallJSFunction(function, context, arguments, description);
        // The result is lent for the length of the call; a completion that keeps it must take its
        // own reference.
        if (completion)
            completion(result.get());
        return;
    }

    postToMainQueue([function = GRefPtr<JSCValue>(function), context = GRefPtr<JSCContext>(context),
                        arguments = std::move(arguments), description = std::move(description),
                        completion = std::move(completion)]() {
        auto result = internalCallJSFunction(function.get(), context.get(), arguments, description);
        if (completion)
            completion(result.get());
    });
}

void PXJSUtil::callExpressionThroughForwarder(std::string_view expression, JSCContext* context, std::string description)
{
    // Evaluation reads the description before the next line moves it away. An expression that
    // threw gives undefined, which is still passed to the forwarder as the callback.
    auto function = evaluateJavascriptExpressionAsJSValueRef(expression, context, description);
    callAsyncJSFunction(function.get(), context, {}, std::move(description));
}

std::string PXJSUtil::stringToJavascriptStringLiteral(std::string_view text)
{
    // The leading "::" selects the free function; without it this method would call itself.
    return ::stringToJavascriptStringLiteral(text);
}

Value PXJSUtil::objectWithJSValueRef(JSCValue* value, JSCContext*)
{
    return valueFromJSCValue(value);
}

std::string PXJSUtil::stringWithJavascriptExceptionObject(JSCValue* exception, JSCContext*)
{
    if (!exception)
        return "unknown error";
    auto message = stringWithJSValue(exception);
    if (!message || message->empty())
        message = "(unknown exception)";
    auto properties = dictionaryFromJSCValue(exception);
    // A value without a dictionary is shown with an empty one, so the form stays the same: a
    // thrown string "boom" gives text starting with "boom: ".
    return *message + ": " + Value(properties ? std::move(*properties) : Value::Dictionary()).description();
}

std::string PXJSUtil::stringWithJavascriptException(JSCException* exception, JSCContext* context)
{
    if (!exception)
        return "unknown error";
    // Recovering the value runs script and clears the context's pending exception, so the
    // exception passed in should already have been taken.
    auto value = exceptionValue(context, exception);
    return stringWithJavascriptExceptionObject(value.get(), context);
}

std::optional<std::string> PXJSUtil::stringWithJSValue(JSCValue* value)
{
    if (!value)
        return std::nullopt;
    if (jsc_value_is_string(value))
        return textOfScriptString(value);
    JSCContext* context = jsc_value_get_context(value);
    // Converting a non-string can run the page's toString. Clearing first means that the check
    // below sees a failure of this conversion alone.
    jsc_context_clear_exception(context);
    auto bytes = adoptGRef(jsc_value_to_string_as_bytes(value));
    if (takeException(context) || !bytes)
        return std::nullopt;
    // The explicit size keeps text after an embedded zero character. The data pointer may be null
    // for empty bytes, which then give an empty string.
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return data ? std::string(data, size) : std::string();
}

bool PXJSUtil::IsNullOrUndefined(JSCValue* value)
{
    return !value || jsc_value_is_undefined(value) || jsc_value_is_null(value);
}

std::optional<Value::Dictionary> PXJSUtil::dictionaryFromWebScriptObject(JSCValue* value)
{
    if (IsNullOrUndefined(value))
        return std::nullopt;
    return dictionaryFromJSCValue(value);
}

std::optional<std::vector<std::string>> PXJSUtil::arrayFromWebScriptObject(JSCValue* value)
{
    if (IsNullOrUndefined(value))
        return std::nullopt;
    std::vector<std::string> strings;
    // A number or other non-object gives an empty list, unlike null and undefined, which give
    // none.
    if (!jsc_value_is_object(value))
        return strings;
    JSCContext* context = jsc_value_get_context(value);
    uint32_t length = lengthOf(value);
    // Skipped elements leave no gap: ["a", 1, "b"] gives "a" and "b", so positions in the result
    // need not match script indices.
    for (uint32_t index = 0; index < length; ++index) {
        auto element = adoptGRef(jsc_value_object_get_property_at_index(value, index));
        if (jsc_value_is_string(element.get())) {
            if (auto text = stringWithJSValue(element.get()))
                strings.push_back(std::move(*text));
        }
    }
    // Reading the length or an element can run a page getter that throws; the exception is dropped
    // so that it does not show up in a later call.
    jsc_context_clear_exception(context);
    return strings;
}

Value::Bytes PXJSUtil::dataWithJavascriptUint8Array(JSCValue* value)
{
    // Null, undefined and non-objects give empty data, the same as a length of 0.
    if (IsNullOrUndefined(value) || !jsc_value_is_object(value))
        return {};
    JSCContext* context = jsc_value_get_context(value);
    uint32_t length = lengthOf(value);
    Value::Bytes bytes(length, 0);
    for (uint32_t index = 0; index < length; ++index) {
        auto element = adoptGRef(jsc_value_object_get_property_at_index(value, index));
        // Any object with a length is accepted, so elements may lie outside a byte's range: 300
        // becomes 44 and -1 becomes 255.
        bytes[index] = static_cast<uint8_t>(jsc_value_to_int32(element.get()) & 0xFF);
    }
    jsc_context_clear_exception(context);
    return bytes;
}
