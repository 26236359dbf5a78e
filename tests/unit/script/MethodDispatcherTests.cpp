/*
 * Runs MethodDispatcher against the rows of MethodTable. Binding a mistaken name, a taken row or
 * an empty handler must throw std::logic_error. Dispatching an unbound row must leave a message
 * for the page on the MethodCall, while a handler that throws must end as an undefined result and
 * one report to the exception hook. Each test builds its own dispatcher, so no binding carries
 * over. The hook and the list it fills are shared state, so the test that uses them clears the
 * list before each case and removes the hook at its end.
 */
#include "script/MethodDispatcher.h"
#include "util/NativeException.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

Value answer(MethodCall&)
{
    return Value(true);
}

TEST(MethodDispatcher, BindingMistakesFailLoudly)
{
    struct Case {
        const char* what;
        const char* name;
        bool bindFirst;
        MethodDispatcher::Handler handler;
    };
    const Case cases[] = {
        { "a name that is no row", "noSuchMethod", false, answer },
        { "a native name instead of the script name", "hostIsDebugMode", false, answer },
        { "a row the agent answers", "base64toString", false, answer },
        { "a row bound twice", "isDebugMode", true, answer },
        { "no handler", "isDebugMode", false, nullptr },
    };
    for (auto& test : cases) {
        MethodDispatcher methods;
        // This first bind stands outside EXPECT_THROW, so the expected exception can come only
        // from the second bind of the same row.
        if (test.bindFirst)
            methods.bind(test.name, answer);
        EXPECT_THROW(methods.bind(test.name, test.handler), std::logic_error) << test.what;
    }
}

TEST(MethodDispatcher, AnUnboundRowTellsThePageItIsNotAvailable)
{
    MethodDispatcher methods;
    methods.bind("isDebugMode", answer);
    auto index = MethodTable::indexOf("playSound");
    // Stops the test when the name has no row, because the next line dereferences the index.
    ASSERT_TRUE(index);
    MethodCall call(*index, { MethodCall::Argument(std::string("ding")) });
    EXPECT_TRUE(methods.dispatch(call).isUndefined());
    EXPECT_EQ(call.scriptException(), MethodTable::notAvailableMessage("playSound"));

    auto bound = MethodTable::indexOf("isDebugMode");
    MethodCall answered(*bound, {});
    EXPECT_EQ(methods.dispatch(answered), Value(true));
    EXPECT_FALSE(answered.scriptException());
}

TEST(MethodDispatcher, UnbindingLeavesTheRowFreeToBindAgain)
{
    MethodDispatcher methods;
    methods.bind("isDebugMode", answer);
    methods.unbind("isDebugMode");
    EXPECT_FALSE(methods.isBound(*MethodTable::indexOf("isDebugMode")));
    EXPECT_NO_THROW(methods.bind("isDebugMode", answer));
}

// What the exception hook saw, by name.
std::vector<std::string> s_hookSaw;

void recordingHook(const NativeException& exception)
{
    s_hookSaw.push_back(exception.name() + ": " + exception.reason());
}

TEST(MethodDispatcher, AFailingHandlerGoesToTheHookOnceAndThePageGetsUndefined)
{
    struct Case {
        const char* what;
        MethodDispatcher::Handler handler;
        std::vector<std::string> hookSaw;
    };
    // recordingHook joins name and reason with ": ", so the first case reads "JSException: boom"
    // followed by the reason given to raiseNativeException. The other two carry the failed
    // method's name instead, with what() or a fixed phrase for a thrown int.
    const Case cases[] = {
        { "a native failure, raised through the hook",
            [](MethodCall&) -> Value {
                raiseNativeException("JSException: boom", "An exception was raised from javascript.");
            },
            { "JSException: boom: An exception was raised from javascript." } },
        { "a library's exception", [](MethodCall&) -> Value { throw std::runtime_error("disk on fire"); },
            { "__pdNative.handleJavascriptException failed: disk on fire" } },
        { "something that is no exception class", [](MethodCall&) -> Value { throw 42; },
            { "__pdNative.handleJavascriptException failed: an exception of unknown type" } },
    };
    setNativeExceptionHook(recordingHook);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_hookSaw.clear();
        MethodDispatcher methods;
        methods.bind("handleJavascriptException", c.handler);
        MethodCall call(*MethodTable::indexOf("handleJavascriptException"), { MethodCall::Argument(Value()) });
        Value answer;
        EXPECT_NO_THROW(answer = methods.dispatch(call));
        EXPECT_TRUE(answer.isUndefined());
        EXPECT_FALSE(call.scriptException()) << "thrown into the page: " << call.scriptException().value_or("");
        EXPECT_EQ(s_hookSaw, c.hookSaw);
    }
    // The hook is not part of the dispatcher and would otherwise stay set after this test, adding
    // to s_hookSaw.
    setNativeExceptionHook(nullptr);
}

} // namespace
