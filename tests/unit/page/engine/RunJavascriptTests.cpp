/*
 * Runs script text through PXJSUtil and checks its two ways of failing. Code that parses but
 * throws is reported to the page's handleException, which the fixture records in the script array
 * `calls`, and leaves the native log empty. Code that does not parse is logged natively and raised
 * as a native failure, with no call to the handler. Results are mostly read back by evaluating a
 * JSON summary in the same context.
 */
#include "page/engine/PXJSUtil.h"

#include "EngineFixture.h"

namespace {

using RunJavascriptTest = EngineFixture;

TEST_F(RunJavascriptTest, ThrowingCodeReachesTheHandlerWithDescriptionAndCode)
{
    // The assignment ahead of the throw shows that earlier statements keep their effect: `before`
    // is read back as 1. The quotes, backslash, newline and non-ASCII letter must reach the
    // handler unchanged.
    const std::string code = "before = 1;\nthrow new Error('boom \"quoted\"');";
    const std::string description = "desc with \"quotes\", \\ and \xC3\xA9\n";
    PXJSUtil::runJavascript(code, context(), description);

    // Handing the expected texts over as globals lets the script compare them with ===, without
    // escaping them a second time inside a script literal.
    jsc_context_set_value(context(), "expectedCode", adoptGRef(jsc_value_new_string(context(), code.c_str())).get());
    jsc_context_set_value(
        context(), "expectedDescription", adoptGRef(jsc_value_new_string(context(), description.c_str())).get());
    // In the recorded call, index 0 is the handler's name, 5 the thrown object, 6 the description
    // and 7 the code; 1 to 4 are null in the JSON.
    EXPECT_EQ(evaluateToJSON("(function() { var c = calls[0]; return [calls.length, c[0], c[1], c[2], c[3], c[4],"
                             " c[5] instanceof Error && c[5].message, c[6] === expectedDescription, c[7] === "
                             "expectedCode, before]; })()"),
        R"([1,"handleException",null,null,null,null,"boom \"quoted\"",true,true,1])");
    EXPECT_TRUE(log().empty());
}

TEST_F(RunJavascriptTest, AnswersWhetherTheCodeCompleted)
{
    // A top-level return is legal because the code runs as a function body, and an exception the
    // code catches itself still counts as completed. Three rows let an exception out, which gives
    // the handler count of 3 checked after the loop.
    const struct {
        const char* code;
        bool completed;
    } cases[] = {
        { "ran = 1;", true },
        { "return 5;", true },
        { "throw 1;", false },
        { "throw new Error('late');", false },
        { "undefinedFunction();", false },
        { "try { throw 1; } catch (e) {}", true },
    };
    for (auto& test : cases)
        EXPECT_EQ(PXJSUtil::runJavascript(test.code, context(), "case"), test.completed) << test.code;
    // The page's handler had every exception all the same.
    EXPECT_EQ(evaluateToJSON("calls.length"), "3");

    // A handler that is missing or throws itself changes nothing in the answer.
    evaluate("delete pd.util.handleException;");
    EXPECT_FALSE(PXJSUtil::runJavascript("throw 1;", context(), "no handler"));
    EXPECT_TRUE(PXJSUtil::runJavascript("ran = 2;", context(), "no handler"));
    // Neither the thrown value nor the failed handler lookup may stay pending on the context,
    // where later native code would find it.
    EXPECT_EQ(jsc_context_get_exception(context()), nullptr);
}

TEST_F(RunJavascriptTest, CodeRunsWithTheGlobalObjectAsReceiver)
{
    PXJSUtil::runJavascript("ran = (this === globalThis);", context(), "receiver");
    EXPECT_EQ(evaluateToJSON("[ran, calls.length]"), "[true,0]");
}

TEST_F(RunJavascriptTest, AnExceptionEscapingThePageHandlerIsDropped)
{
    evaluate("delete pd.util.handleException;");
    PXJSUtil::runJavascript("throw 1;", context(), "no handler");
    EXPECT_EQ(jsc_context_get_exception(context()), nullptr);
    EXPECT_TRUE(log().empty());
}

TEST_F(RunJavascriptTest, CodeThatDoesNotParseIsLoggedRaisedAndNotRun)
{
    // The assignment stands before the syntax error, so `ran` staying undefined shows that the
    // whole text is parsed before any of it runs.
    const std::string code = "ran = 1; (";
    auto failure = expectFailure([&] { PXJSUtil::runJavascript(code, context(), "broken"); });

    EXPECT_EQ(failure.name(), "runJavascript / Error calling JSObjectMakeFunction");
    // rfind with position 0 can match just at the start, so this is a prefix test. It leaves the
    // engine's own wording after "SyntaxError: " open.
    EXPECT_EQ(failure.reason().rfind("With code:\"ran = 1; (\", Exception object: SyntaxError: ", 0), 0u)
        << failure.reason();
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0], "runJavascript / Error calling JSObjectMakeFunction " + failure.reason());
    EXPECT_EQ(evaluateToJSON("[typeof ran, calls.length]"), R"(["undefined",0])");
}

TEST_F(RunJavascriptTest, ABodyCannotCloseTheWrapperAndRunOutsideIt)
{
    // The first body tries to close a surrounding function, the second a block inside it as well;
    // both then reopen what they closed so that the joined text would balance. They must be
    // rejected as function bodies in their own right, before `escaped` is assigned.
    for (const char* code : { "}); escaped = 1; (function() {", "}}); escaped = 1; (function() { try {" }) {
        auto failure = expectFailure([&] { PXJSUtil::runJavascript(code, context(), "escape"); });
        EXPECT_EQ(failure.name(), "runJavascript / Error calling JSObjectMakeFunction") << code;
    }
    EXPECT_EQ(evaluateToJSON("typeof escaped"), R"("undefined")");
}

TEST_F(RunJavascriptTest, EvaluateReturnsTheExpressionValue)
{
    EXPECT_EQ(PXJSUtil::evaluateJavascriptExpression("1+2", context(), "sum"), Value(3));
    // The braces must be read as an object literal; as a statement the same text would begin a
    // block.
    EXPECT_EQ(PXJSUtil::evaluateJavascriptExpression("{ a: [1, 'b'] }", context(), "object"),
        Value(Value::Dictionary { { "a", Value(Value::Array { Value(1), Value("b") }) } }));
    EXPECT_EQ(callsJSON(), "[]");
}

TEST_F(RunJavascriptTest, EvaluateOfAThrowingExpressionGivesUndefinedAndReportsIt)
{
    auto result = PXJSUtil::evaluateJavascriptExpressionAsJSValueRef("missingFunction()", context(), "throws");
    ASSERT_TRUE(result);
    EXPECT_TRUE(jsc_value_is_undefined(result.get()));
    EXPECT_TRUE(PXJSUtil::evaluateJavascriptExpression("missingFunction()", context(), "throws").isUndefined());
    // The expression was evaluated twice above, once per entry point, so the handler has two
    // records. The code it receives is the bare expression, without anything put around it.
    EXPECT_EQ(evaluateToJSON("[calls.length, calls[0][5] instanceof ReferenceError, calls[0][6], calls[0][7]]"),
        R"json([2,true,"throws","missingFunction()"])json");
    EXPECT_TRUE(log().empty());
}

TEST_F(RunJavascriptTest, EvaluateOfAnExpressionThatDoesNotParseIsLoggedAndRaised)
{
    auto failure = expectFailure([&] { PXJSUtil::evaluateJavascriptExpression("1 +", context(), "broken"); });
    EXPECT_EQ(failure.name(), "evaluateJavascriptExpressionAsJSValueRef / Error calling JSObjectMakeFunction");
    EXPECT_EQ(failure.reason().rfind("With code:\"1 +\", Exception object: SyntaxError: ", 0), 0u) << failure.reason();
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(
        log()[0], "evaluateJavascriptExpressionAsJSValueRef / Error calling JSObjectMakeFunction " + failure.reason());
}

} // namespace
