/*
 * Evaluates small scripts against the `__pdNative` object in a bare JavaScriptCore context and
 * checks both what the page gets back and what is handed to the host. A call that needs the host
 * ends in the fake backend, which notes the method and its argument tuple, may throw, and then
 * answers with a prepared reply. Tests therefore set the reply or failure first, evaluate second
 * and inspect the recorded calls last. Methods answered locally are recognised by the recorded
 * list staying empty.
 */
#include "page/NativeObject.h"

#include "LocaleEnvironment.h"
#include "engine/OddTexts.h"
#include "page/engine/PXJSUtil.h"
#include "page/engine/PageLog.h"
#include "util/GUniquePtr.h"
#include "util/Localization.h"
#include "util/NativeException.h"
#include "wire/MethodTable.h"
#include "wire/ValueVariant.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

namespace {

// Plays the host: tests write `reply` and `failure` to steer a call and read `calls` and
// `forgotten` to see what it did.
class FakeBackend final : public NativeObjectBackend {
public:
    uint32_t keepFunction(JSCValue* function) override
    {
        // The counter is raised before use, so ids start at 1 and 0 stays free for an argument
        // that is not a function, as the marshalling cases expect.
        functions[++lastId] = GRefPtr<JSCValue>(function);
        return lastId;
    }
    // Only notes the id and leaves `functions` alone, so a test can check exactly which ids were
    // given up.
    void forgetFunction(uint32_t callbackId) override { forgotten.push_back(callbackId); }
    HostReply callHost(uint16_t methodIndex, GVariant* arguments) override
    {
        // Recorded before the failure runs, so a call that throws still counts. The index is
        // turned back into the script name, which keeps the tests independent of row positions.
        calls.push_back({ MethodTable::row(methodIndex).scriptName, GRefPtr<GVariant>(arguments) });
        if (failure)
            failure();
        return reply;
    }
    std::optional<std::string> performActions(std::vector<Action>& actions) override
    {
        std::optional<std::string> exception;
        // Scripts run at once and in order, while an exception is only remembered and handed back
        // after the loop. Scripts placed after it therefore still run, and the last of several
        // exceptions wins.
        for (auto& action : actions) {
            if (action.kind == ActionKind::RunScript)
                PXJSUtil::runJavascript(action.text, context, action.description);
            if (action.kind == ActionKind::RaiseScriptException)
                exception = action.text;
        }
        return exception;
    }

    struct Call {
        std::string_view method;
        GRefPtr<GVariant> arguments;
    };
    // Borrowed from the fixture, which sets it before any script can trigger an action.
    JSCContext* context { nullptr };
    // Starts as a successful reply without error text, result or actions; it is returned by copy,
    // so it answers each call until a test changes it.
    HostReply reply { true, {}, {}, {} };
    std::function<void()> failure;
    std::vector<Call> calls;
    std::map<uint32_t, GRefPtr<JSCValue>> functions;
    std::vector<uint32_t> forgotten;
    uint32_t lastId { 0 };
};

class NativeObjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        context = adoptGRef(jsc_context_new());
        backend.context = context.get();
        NativeObject::install(context.get(), backend);
    }
    // The string table is shared by the whole process, so it is removed here to keep one test's
    // texts out of the next.
    void TearDown() override { Localization::setTable(nullptr); }

    // The script's value; a thrown exception comes back as "threw: <message>".
    std::string evaluate(const char* code)
    {
        auto value = adoptGRef(jsc_context_evaluate(context.get(), code, -1));
        // The context keeps a thrown exception until it is cleared; without the clear below, the
        // next evaluation would report this one again. The message is copied first because its
        // text belongs to the exception.
        if (auto* exception = jsc_context_get_exception(context.get())) {
            std::string message = std::string("threw: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(context.get());
            return message;
        }
        auto text = PXJSUtil::stringWithJSValue(value.get());
        return text ? *text : "(no string)";
    }

    // Borrowed pointer, null when nothing was called; it goes stale once `calls` is cleared.
    GVariant* lastArguments() { return backend.calls.empty() ? nullptr : backend.calls.back().arguments.get(); }

    // Members are destroyed in reverse order, so the backend and the functions it holds go before
    // this last reference to their context.
    GRefPtr<JSCContext> context;
    FakeBackend backend;
};

TEST_F(NativeObjectTest, ShowsExactlyTheTableNamesAndCannotBeReplaced)
{
    std::string expected;
    // Object.keys lists properties in creation order, so this comparison pins the order of the
    // table as well as its names.
    for (auto& row : MethodTable::rows())
        expected += (expected.empty() ? "" : ",") + std::string(row.scriptName);
    EXPECT_EQ(evaluate("Object.keys(__pdNative).join()"), expected);
    EXPECT_EQ(evaluate("typeof __pdNative.js_showPreferences"), "undefined");
    // Outside strict mode a write to a read-only property is silently ignored, so the refusal
    // shows only in the type staying the same. The strict-mode script at the end sees the same
    // refusal as an exception.
    EXPECT_EQ(evaluate("__pdNative = 1; typeof __pdNative"), "object");
    EXPECT_EQ(evaluate("delete globalThis.__pdNative; typeof __pdNative"), "object");
    EXPECT_EQ(evaluate("__pdNative.isDebugMode = null; typeof __pdNative.isDebugMode"), "function");
    EXPECT_EQ(evaluate("'use strict'; try { __pdNative = 2; 'replaced' } catch (e) { 'refused' }"), "refused");
}

TEST_F(NativeObjectTest, ArgumentsAreMarshalledByTheRowKinds)
{
    struct Case {
        const char* script;
        const char* method;
        const char* expected; // GVariant text of the argument tuple
    };
    // Strings travel as an optional array of pieces, with nothing for null or for a toString that
    // throws. In free-form values numbers become doubles, null an empty maybe, and a missing
    // argument the empty tuple. The function in the doXHRRequest case gets id 1 because no earlier
    // case passes one; adding such a case above it would shift the number.
    const Case cases[] = {
        { "__pdNative.logMessage('hi', 4)", "logMessage", "@(masd) (just ['hi'], 4.0)" },
        { "__pdNative.logMessage(123, '6')", "logMessage", "@(masd) (just ['123'], 6.0)" },
        { "__pdNative.setPreferences(null)", "setPreferences", "@(mas) (nothing,)" },
        { "__pdNative.setPreferences({ toString() { throw new Error('x') } })", "setPreferences", "@(mas) (nothing,)" },
        { "__pdNative.setLaunchAtStartup(1)", "setLaunchAtStartup", "(true,)" },
        { "__pdNative.setLaunchAtStartup('')", "setLaunchAtStartup", "(false,)" },
        { "__pdNative.setLaunchAtStartup()", "setLaunchAtStartup", "(false,)" },
        { "__pdNative.registerUserIdleOrActiveSettings('5')", "registerUserIdleOrActiveSettings", "(5.0,)" },
        { "__pdNative.handleJavascriptException({ a: [1, 'x'], b: null })", "handleJavascriptException",
            "(<{'a': <[<1.0>, <'x'>]>, 'b': <@mv nothing>}>,)" },
        { "__pdNative.handleJavascriptException()", "handleJavascriptException", "(<()>,)" },
        { "__pdNative.doXHRRequest('u', null, function () {}, undefined, 5)", "doXHRRequest",
            "@(masvuumas) (just ['u'], <@mv nothing>, 1, 0, just ['5'])" },
        { "__pdNative.getUserSelectedFile('not a function', true)", "getUserSelectedFile", "(uint32 0, true)" },
    };
    for (auto& test : cases) {
        // Each case must see its own call alone, or the size check below would count the earlier
        // ones.
        backend.calls.clear();
        evaluate(test.script);
        ASSERT_EQ(backend.calls.size(), 1u) << test.script;
        EXPECT_EQ(backend.calls[0].method, test.method);
        // The text is parsed as a GVariant format string, so a malformed case ends the test
        // program instead of failing one expectation.
        GRefPtr<GVariant> expected(g_variant_new_parsed(test.expected));
        GUniquePtr<char> got(g_variant_print(lastArguments(), TRUE));
        // Equality covers the type too: an int32 0 would not match the `uint32 0` of the last
        // case, which is why some texts spell out types.
        EXPECT_TRUE(g_variant_equal(lastArguments(), expected.get())) << test.script << " gave " << got.get();
    }
}

// Boolean parameters take the script value's number conversion cut to an integer, not its
// truthiness; a conversion that throws is false and leaves no exception behind.
TEST_F(NativeObjectTest, BooleansAreTheNumberConversionCutToTheType)
{
    // For example 0.5 and -0.9 are cut to 0 and give false, while 1.5 is cut to 1 and gives true.
    // Strings and arrays go through the script's number conversion: ' 7 ' is 7, [1] becomes '1'
    // and then 1, but [1, 2] becomes '1,2', which is NaN and so false.
    const struct {
        const char* argument;
        bool expected;
    } cases[] = {
        { "true", true },
        { "false", false },
        { "1", true },
        { "0", false },
        { "-1", true },
        { "2", true },
        { "0.5", false },
        { "-0.9", false },
        { "1.5", true },
        { "Infinity", true },
        { "NaN", false },
        { "'1'", true },
        { "'0'", false },
        { "''", false },
        { "' 7 '", true },
        { "'true'", false },
        { "'abc'", false },
        { "[]", false },
        { "[0]", false },
        { "[1]", true },
        { "[1, 2]", false },
        { "({})", false },
        { "null", false },
        { "undefined", false },
        { "({ valueOf() { return 3 } })", true },
        { "({ valueOf() { throw new Error('no') } })", false },
        { "function () {}", false },
    };
    // Every boolean parameter of the table, the others passed as undefined.
    size_t checked = 0;
    for (auto& row : MethodTable::rows()) {
        auto kinds = row.parameters();
        for (size_t position = 0; position < kinds.size(); ++position) {
            if (kinds[position] != ParameterKind::Boolean)
                continue;
            ++checked;
            for (auto& test : cases) {
                // Fills the places before the tested one and leaves later ones off. For position 1
                // and the value 0.5 the list is `undefined, 0.5`.
                std::string arguments;
                for (size_t i = 0; i <= position; ++i)
                    arguments += (i ? ", " : "") + std::string(i == position ? test.argument : "undefined");
                // The trailing literal becomes the script's value only if the call did not throw,
                // so it proves that a failing valueOf leaves no exception behind.
                std::string script = "__pdNative." + std::string(row.scriptName) + "(" + arguments + "); 'returned'";
                backend.calls.clear();
                EXPECT_EQ(evaluate(script.c_str()), "returned") << script;
                ASSERT_EQ(backend.calls.size(), 1u) << script;
                // Starts as the opposite of the expected value, so a read that leaves it untouched
                // cannot pass. It is a gboolean because the "b" format writes one, which is wider
                // than a bool.
                gboolean got = !test.expected;
                g_variant_get_child(lastArguments(), position, "b", &got);
                EXPECT_EQ(static_cast<bool>(got), test.expected) << script;
            }
        }
    }
    // Keeps the loop from passing without having tested anything, and has to be raised when the
    // table gains a boolean parameter.
    EXPECT_EQ(checked, 2u) << "getUserSelectedFile's includeContents, setLaunchAtStartup's enabled";
}

TEST_F(NativeObjectTest, MissingOrUnconvertibleNumbersAreNaNAndNothingLeaks)
{
    EXPECT_EQ(evaluate("__pdNative.logMessage(); 'returned'"), "returned");
    double number = 0;
    g_variant_get_child(lastArguments(), 1, "d", &number);
    // NaN never equals itself, so this result is tested by hand and not as a row of the
    // marshalling table.
    EXPECT_TRUE(std::isnan(number));
    EXPECT_EQ(evaluate("__pdNative.logMessage('x', { valueOf() { throw new Error('no') } }); 'returned'"), "returned");
    g_variant_get_child(lastArguments(), 1, "d", &number);
    EXPECT_TRUE(std::isnan(number));
}

TEST_F(NativeObjectTest, ResultsExceptionsAndActionsOfTheReply)
{
    backend.reply.result = Value("stored");
    EXPECT_EQ(evaluate("__pdNative.preferences()"), "stored");
    // A row without a result gives undefined whatever the host says.
    EXPECT_EQ(evaluate("String(__pdNative.youCanExitNow())"), "undefined");

    backend.reply.actions = { Action::raiseScriptException("__pdNative.playSound is not available in this version") };
    EXPECT_EQ(evaluate("__pdNative.playSound('x')"), "threw: __pdNative.playSound is not available in this version");

    // Actions run before the call returns to the page, in order.
    evaluate("var order = []; var pd = { util: { handleException() { order.push('handled') } } }");
    // Replaces the exception action set above; left in place, it would make the next call throw
    // and 'after' would never be pushed.
    backend.reply.actions
        = { Action::runScript("order.push('first')", "one"), Action::runScript("order.push('second')", "two") };
    EXPECT_EQ(evaluate("order.push('before'); __pdNative.youCanExitNow(); order.push('after'); order.join()"),
        "before,first,second,after");
}

TEST_F(NativeObjectTest, NoReplyThrowsAndForgetsTheFunctionsOfTheCall)
{
    // False marks the call as unanswered, and the text reaches the page behind the method's name
    // and a colon.
    backend.reply = HostReply { false, "the host connection is closed", {}, {} };
    EXPECT_EQ(evaluate("__pdNative.getUserSelectedFile(function () {}, false)"),
        "threw: __pdNative.getUserSelectedFile: the host connection is closed");
    // The function was kept as id 1 before the host was asked. As the call failed, that id has to
    // be released, once.
    EXPECT_EQ(backend.forgotten, (std::vector<uint32_t> { 1 }));
}

// A failure in the agent's handling of a call is logged once in the page log, as every other
// callback's, and the page's call fails with a script exception.
TEST_F(NativeObjectTest, AFailingCallIsLoggedOnceAndThrowsIntoThePage)
{
    std::vector<std::string> log;
    // The sink refers to the local vector, so it must be removed before this test returns. An
    // ASSERT between here and the reset would skip the removal.
    setPageLogSink([&](std::string line) { log.push_back(std::move(line)); });
    struct Case {
        const char* what;
        std::function<void()> raise;
        const char* logged;
    };
    // The log carries the detail: what() for a standard exception, name and reason for a native
    // one, a fixed text for the rest. The page is told only that the method failed.
    const Case cases[] = {
        { "standard exception", [] { throw std::runtime_error("disk on fire"); },
            "__pdNative.preferences failed: disk on fire" },
        { "native failure", [] { throw NativeException("NSGenericException", "bad state"); },
            "__pdNative.preferences failed: native failure NSGenericException: bad state" },
        { "anything else", [] { throw 42; }, "__pdNative.preferences failed: an exception of unknown type" },
    };
    for (auto& test : cases) {
        // Emptied for each case, so that comparing with a one-element list proves the failure was
        // logged exactly once.
        log.clear();
        backend.failure = test.raise;
        EXPECT_EQ(evaluate("__pdNative.preferences()"), "threw: __pdNative.preferences failed") << test.what;
        EXPECT_EQ(log, std::vector<std::string> { test.logged }) << test.what;
    }
    setPageLogSink(nullptr);
    // Removed so that the last call can succeed, showing that the object still works after the
    // failures.
    backend.failure = nullptr;
    backend.reply.result = Value("stored");
    EXPECT_EQ(evaluate("__pdNative.preferences()"), "stored");
}

TEST_F(NativeObjectTest, LocalMethodsAnswerWithoutTheHost)
{
    StringTable table;
    table.set("greet", "Hello {0} and {1}");
    table.set("broken", "oops {");
    table.set("markup", "<b>{0}</b>");
    Localization::setTable(std::make_shared<StringTable>(table));
    struct Case {
        const char* script;
        const char* expected;
    };
    // The 3 is skipped as it is not a string, so 'Bo' fills {1}. A third argument of 1 escapes the
    // finished text, template included, and an unknown key comes back as itself. 4200 seconds are
    // 1 hour and 10 minutes, hence 1:10:00. Empty and null results are compared inside the script,
    // where the two stay distinct.
    const Case cases[] = {
        { "__pdNative.getLocalizedString('greet', ['Ann', 3, 'Bo'], 0)", "Hello Ann and Bo" },
        { "__pdNative.getLocalizedString('markup', ['&'], 1)", "&lt;b&gt;&amp;&lt;/b&gt;" },
        { "__pdNative.getLocalizedString('missing.key', null)", "missing.key" },
        { "__pdNative.base64toString(__pdNative.stringToBase64('h\\u00e9llo \\u{1F600}'))", "h\u00e9llo \U0001F600" },
        { "__pdNative.stringToBase64('hello')", "aGVsbG8=" },
        { "String(__pdNative.base64toString())", "undefined" },
        // Dates and durations in the user's locale (LC_TIME, set below), not the process's.
        { "__pdNative.formatDateTime('2024-03-05', 2)", "5. M\u00e4rz 2024" },
        { "__pdNative.formatDateTime('2024-03-05T12:00:00', '0')", "05.03.24" },
        { "__pdNative.formatDateTime('2024-03-05', 3) === ''", "true" },
        { "__pdNative.formatDateTime('no date', 1) === null", "true" },
        { "__pdNative.formatDateTime() === null", "true" },
        { "__pdNative.formatSeconds(4200, 0)", "1:10:00" },
        { "__pdNative.formatSeconds('65', 7)", "1:05" },
    };
    // Has to be in force before the first case runs, because the expected dates are the German
    // forms.
    LocaleEnvironment german(nullptr, "de_DE.UTF-8", "en_US.UTF-8");
    for (auto& test : cases)
        EXPECT_EQ(evaluate(test.script), test.expected) << test.script;
    EXPECT_TRUE(backend.calls.empty());
}

// The text a string parameter carries to the host, pieces joined again.
std::optional<std::string> stringParameter(GVariant* arguments, size_t index)
{
    // Both getters return a new reference, which is adopted here. Nothing inside the maybe yields
    // nullopt, keeping a null argument apart from an empty string.
    GRefPtr<GVariant> argument = adoptGRef(g_variant_get_child_value(arguments, index));
    GRefPtr<GVariant> inner = adoptGRef(g_variant_get_maybe(argument.get()));
    if (!inner)
        return std::nullopt;
    return textFromTextVariant(inner.get());
}

TEST_F(NativeObjectTest, StringParametersCarryThePageTextWhole)
{
    for (auto& text : oddTexts()) {
        SCOPED_TRACE(text.name);
        backend.calls.clear();
        evaluate(("__pdNative.setPreferences(" + text.script + ")").c_str());
        ASSERT_EQ(backend.calls.size(), 1u);
        auto received = stringParameter(lastArguments(), 0);
        ASSERT_TRUE(received);
        // Compared as a plain condition so that a mismatch prints the length and not the odd text
        // itself.
        EXPECT_TRUE(*received == text.expected) << "received " << received->size() << " bytes";
    }

    // The halves of one pair in two parameters stay two lone halves.
    evaluate("__pdNative.passwordForAccount('a\\uD83D', '\\uDE00b')");
    // A lone surrogate has no UTF-8 form and arrives as U+FFFD, the bytes EF BF BD. Seeing it in
    // both parameters shows that each is converted on its own.
    EXPECT_EQ(stringParameter(lastArguments(), 0), "a\xEF\xBF\xBD");
    // The literal is split because a hex escape takes every hex digit that follows, and 'b' is
    // one.
    EXPECT_EQ(stringParameter(lastArguments(), 1),
        "\xEF\xBF\xBD"
        "b");
}

TEST_F(NativeObjectTest, MethodsAnsweredInTheAgentKeepNUL)
{
    // The bytes 61 00 62 encode to YQBi; text cut at the NUL would give YQ== instead.
    EXPECT_EQ(evaluate("__pdNative.stringToBase64('a\\u0000b')"), "YQBi");
    // The lone half turns into EF BF BD before encoding, so the bytes are 61 EF BF BD 62.
    EXPECT_EQ(evaluate("__pdNative.stringToBase64('a\\uD83Db')"), "Ye+/vWI=");
    // Compared in the script, since a C string literal on this side would end at the NUL.
    EXPECT_EQ(evaluate("__pdNative.base64toString('YQBi') === 'a\\u0000b'"), "true");
}

} // namespace
