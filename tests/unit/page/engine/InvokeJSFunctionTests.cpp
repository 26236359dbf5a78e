/*
 * Checks how a page function is invoked through `pd.util.forwardCallWithErrorHandling`: what the
 * forwarder receives, on which object it is called, and how each step can fail. The callback
 * stores its arguments in `received`, so a test can tell whether it ran at all. A failing step has
 * to log one line and raise a native exception that carries the same exception text.
 */
#include "page/engine/PXJSUtil.h"

#include "EngineFixture.h"

namespace {

class InvokeJSFunctionTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        m_callback = evaluate("var received; var callback = function() { received = "
                              "Array.prototype.slice.call(arguments); return 'result'; }; callback");
    }

    JSCValue* callback() const { return m_callback.get(); }

private:
    GRefPtr<JSCValue> m_callback;
};

TEST_F(InvokeJSFunctionTest, TheForwarderGetsCallbackDescriptionThenTheArguments)
{
    auto marker = evaluate("var marker = { tag: 'm' }; marker");
    // Mixes converted values with an existing script object, which must arrive as the same object
    // and not as a copy.
    JSArguments arguments { Value("a"), Value(2), marker, Value(Value::Dictionary { { "k", Value(true) } }) };
    auto result = PXJSUtil::invokeJSFunction(callback(), context(), arguments, "the description");

    ASSERT_TRUE(jsc_value_is_string(result.get()));
    EXPECT_EQ(PXJSUtil::stringWithJSValue(result.get()), "result");
    // Identity is tested inside the script, because JSON cannot show a function or tell an object
    // from its copy. Slot 0 is the recorder's tag, 1 the callback, 2 the description, and the
    // arguments start at 3.
    EXPECT_EQ(evaluateToJSON(
                  "(function() { var c = calls[0]; return [calls.length, c[0], c[1] === callback, c[2], c[3], c[4],"
                  " c[5] === marker, c[6]]; })()"),
        R"([1,"forward",true,"the description","a",2,true,{"k":true}])");
    EXPECT_EQ(evaluateToJSON("received.length === 4 && received[0] === 'a' && received[2] === marker"), "true");
    EXPECT_TRUE(log().empty());
}

TEST_F(InvokeJSFunctionTest, TheForwarderIsCalledOnTheGlobalObject)
{
    // Strict mode matters here: a sloppy function replaces a missing `this` with the global
    // object, so the check would pass even without a receiver.
    evaluate("pd.util.forwardCallWithErrorHandling = function() { 'use strict'; globalThis.receiver = (this === "
             "globalThis); };");
    PXJSUtil::invokeJSFunction(callback(), context(), {}, "receiver");
    EXPECT_EQ(evaluateToJSON("receiver"), "true");
}

TEST_F(InvokeJSFunctionTest, EachBrokenForwarderFailsAtItsStep)
{
    const std::string undefinedText = "TypeError: undefined is not an object: {\n}";
    struct Case {
        const char* pageSetup;
        std::string logPrefix;
        std::string name;
        // The cases follow the steps in order: making the fetcher function, running it, converting
        // its result to an object, calling that. A 5 gets past the conversion, as a number can
        // become an object, and fails only when called. For the second case the log prefix and the
        // exception name differ in wording, so they are kept in separate fields.
        std::string exactExceptionText; // empty: only the prefix is checked
    } cases[] = {
        { "Function = function() { throw new Error('no eval'); };",
            "invokeJSFunction / JS exception creating reference to forward fetcher: ",
            "invokeJSFunction / JS exception creating reference to forward fetcher", "Error: no eval: {\n}" },
        { "pd = { };", "invokeJSFunction / JS exception calling fn to get forwarder: ",
            "invokeJSFunction / JS exception creating calling fn to get forwarder", "" },
        { "delete pd.util.forwardCallWithErrorHandling;",
            "invokeJSFunction / JS exception converting forwarder to object: ",
            "invokeJSFunction / JS exception converting forwarder to object", undefinedText },
        { "pd.util.forwardCallWithErrorHandling = null;",
            "invokeJSFunction / JS exception converting forwarder to object: ",
            "invokeJSFunction / JS exception converting forwarder to object",
            "TypeError: null is not an object: {\n}" },
        { "pd.util.forwardCallWithErrorHandling = function() { var e = new Error('in forwarder'); e.code = 7; throw e; "
          "};",
            "invokeJSFunction / JS exception calling forwarder: ", "invokeJSFunction / JS exception calling forwarder",
            "Error: in forwarder: {\n    \"code\" = 7;\n}" },
        { "pd.util.forwardCallWithErrorHandling = 5;",
            "invokeJSFunction / JS exception calling forwarder: ", "invokeJSFunction / JS exception calling forwarder",
            "TypeError: pd.util.forwardCallWithErrorHandling is not a function: {\n}" },
    };

    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.pageSetup);
        // Each case damages the page's globals, even `Function`, so the next one needs a new
        // context.
        TearDown();
        SetUp();
        evaluate(testCase.pageSetup);

        auto failure
            = expectFailure([&] { PXJSUtil::invokeJSFunction(callback(), context(), { Value("a") }, "desc"); });
        EXPECT_EQ(failure.name(), testCase.name);
        ASSERT_EQ(log().size(), 1u);
        ASSERT_EQ(log()[0].rfind(testCase.logPrefix, 0), 0u) << log()[0];
        // What follows the prefix is the formatted exception, and the native failure's reason has
        // to end with exactly the same text.
        std::string exceptionText = log()[0].substr(testCase.logPrefix.size());
        EXPECT_EQ(failure.reason(), "With description:\"desc\", Exception object: " + exceptionText);
        if (!testCase.exactExceptionText.empty())
            EXPECT_EQ(exceptionText, testCase.exactExceptionText);
        else
            EXPECT_EQ(exceptionText.rfind("TypeError: ", 0), 0u) << exceptionText;
        // In each of these cases the callback must not have run, as even the last step fails
        // inside or before the forwarder.
        EXPECT_EQ(evaluateToJSON("typeof received"), R"("undefined")");
    }
}

TEST_F(InvokeJSFunctionTest, ANullFunctionIsPassedAsUndefined)
{
    // Assigning `seen` without declaring it creates a global, which the check below can then read.
    evaluate("pd.util.forwardCallWithErrorHandling = function(f, d) { seen = [typeof f, d]; };");
    PXJSUtil::internalCallJSFunction(nullptr, context(), {}, "none");
    EXPECT_EQ(evaluateToJSON("seen"), R"(["undefined","none"])");
}

} // namespace
