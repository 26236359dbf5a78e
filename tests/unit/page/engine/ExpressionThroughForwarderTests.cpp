/*
 * Checks the path on which script text is evaluated to a function and that function is handed to
 * the page's forwarder. It covers a forwarder that works, one that is missing or lets an exception
 * through, and text that does not parse. Failures must surface as a native exception plus one log
 * line and never through the page's handleException. The cases run on the main thread, so results
 * can be read straight after the call.
 */
#include "page/engine/PXJSUtil.h"

#include "EngineFixture.h"

namespace {

using ExpressionThroughForwarderTest = EngineFixture;

TEST_F(ExpressionThroughForwarderTest, TheExpressionsFunctionReachesTheForwarderWithItsDescriptionAlone)
{
    // One expression creates a function, the other names one that already exists in the page.
    const char* expressions[] = {
        "(function() { ran.push(arguments.length); })",
        "pd.htmlApp.later",
    };
    for (const char* expression : expressions) {
        SCOPED_TRACE(expression);
        // The framework has already set up once, so each case tears down first and then starts
        // with an empty `calls` and log.
        TearDown();
        SetUp();
        evaluate("var ran = []; pd.htmlApp = { later: function() { ran.push(arguments.length); } };");

        PXJSUtil::callExpressionThroughForwarder(expression, context(), "Testing js callback exception");

        // Called on the main thread: the forwarder has run when the call returns.
        EXPECT_EQ(evaluateToJSON("[calls.length, calls[0].length, calls[0][0], typeof calls[0][1], calls[0][2]]"),
            R"([1,3,"forward","function","Testing js callback exception"])");
        // The forwarder got only function and description, so nothing remains to pass on and the
        // function sees zero arguments.
        EXPECT_EQ(evaluateToJSON("ran"), "[0]");
        EXPECT_TRUE(log().empty());
    }
    // Still the state of the last case, the member path: the forwarder received that very
    // function, not a wrapper around it.
    EXPECT_EQ(evaluateToJSON("calls[0][1] === pd.htmlApp.later"), "true");
}

// The failure is the host's to hear of: nothing of it reaches the page's exception handler.
TEST_F(ExpressionThroughForwarderTest, ABrokenForwarderIsTheBridgesFailureNotAnExceptionInThePage)
{
    // The first forwarder is gone and fails before any call. The second runs the callback
    // unguarded, so the thrown string escapes through it and is reported as the forwarder's own
    // failure.
    struct Case {
        const char* forwarder;
        std::string name;
        std::string exceptionStart;
    } cases[] = {
        { "delete pd.util.forwardCallWithErrorHandling;",
            "invokeJSFunction / JS exception converting forwarder to object", "TypeError: undefined is not an object" },
        { "pd.util.forwardCallWithErrorHandling = function(callback) { return callback(); };",
            "invokeJSFunction / JS exception calling forwarder", "thrown by the callback" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.forwarder);
        TearDown();
        SetUp();
        evaluate(testCase.forwarder);

        auto failure = expectFailure([&] {
            PXJSUtil::callExpressionThroughForwarder(
                "(function() { throw 'thrown by the callback'; })", context(), "Testing js callback exception");
        });

        EXPECT_EQ(failure.name(), testCase.name);
        std::string reasonStart
            = "With description:\"Testing js callback exception\", Exception object: " + testCase.exceptionStart;
        // Finding the text at position 0 is a prefix test; the rest of the engine's wording is
        // left open.
        EXPECT_EQ(failure.reason().rfind(reasonStart, 0), 0u) << failure.reason();
        ASSERT_EQ(log().size(), 1u);
        EXPECT_EQ(log()[0].rfind(testCase.name + ": " + testCase.exceptionStart, 0), 0u) << log()[0];
        EXPECT_EQ(evaluateToJSON("calls.filter(function(c) { return c[0] === 'handleException'; }).length"), "0");
    }
}

TEST_F(ExpressionThroughForwarderTest, AnExpressionThatDoesNotParseCallsNothing)
{
    auto failure = expectFailure(
        [&] { PXJSUtil::callExpressionThroughForwarder("(function() {", context(), "Testing js callback exception"); });

    EXPECT_EQ(failure.name(), "evaluateJavascriptExpressionAsJSValueRef / Error calling JSObjectMakeFunction");
    EXPECT_EQ(failure.reason().rfind("With code:\"(function() {\", Exception object: SyntaxError", 0), 0u)
        << failure.reason();
    EXPECT_EQ(log().size(), 1u);
    // The syntax error stops the call before the forwarder is looked up, so not even a 'forward'
    // entry exists.
    EXPECT_EQ(callsJSON(), "[]");
}

} // namespace
