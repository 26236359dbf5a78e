#include "script/MethodDispatcher.h"
#include "util/NativeException.h"

#include <gtest/gtest.h>
#include <stdexcept>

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

TEST(MethodDispatcher, ANativeFailureReachesThePageAsAScriptException)
{
    MethodDispatcher methods;
    methods.bind("handleJavascriptException", [](MethodCall&) -> Value {
        throw NativeException("JSException: boom", "An exception was raised from javascript.");
    });
    MethodCall call(*MethodTable::indexOf("handleJavascriptException"), { MethodCall::Argument(Value()) });
    EXPECT_TRUE(methods.dispatch(call).isUndefined());
    EXPECT_EQ(call.scriptException(), "JSException: boom: An exception was raised from javascript.");
}

} // namespace
