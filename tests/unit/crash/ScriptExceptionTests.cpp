/*
 * Checks how the description of a script failure, written here as JSON, turns into a native
 * exception: which text goes into its name, what dump goes along as information and how large that
 * dump may grow. The handler takes the log ring as well, because the ring must not record while
 * the dump is being logged. It always leaves by throwing, so the fixture catches the exception and
 * hands it back for the checks.
 */
#include "CapturedLog.h"
#include "crash/ScriptException.h"
#include "log/LastLogRing.h"
#include "util/NativeException.h"
#include "util/ValueJSON.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The ordered parser keeps members as they are written, so a dump can be compared with the
// literal.
Value fromJSON(const char* text)
{
    return valueFromJSON(nlohmann::ordered_json::parse(text));
}

struct MessageCase {
    const char* description; // as the page hands it over, in JSON
    std::optional<std::string> message;
};

// The order is the thrown object's message, the context description, the error message, and last
// the thrown value itself if it is text. A null or a number is passed over and not turned into
// text, so a message of 3 gives way to "e". Thrown text likewise loses to an error message when
// both are there.
TEST(ScriptExceptionMessage, TheFirstTextInTheOrderThePageExpects)
{
    const MessageCase cases[] = {
        { R"({"exceptionObject": {"message": "m"}, "contextDescription": "c", "errorMessage": "e"})", "m" },
        { R"({"exceptionObject": {"message": null}, "contextDescription": "c", "errorMessage": "e"})", "c" },
        { R"({"exceptionObject": {"message": 3}, "errorMessage": "e"})", "e" },
        { R"({"errorMessage": "only this"})", "only this" },
        { R"({"contextDescription": null, "errorMessage": "e"})", "e" },
        { R"({"exceptionObject": "thrown text"})", "thrown text" },
        { R"({"exceptionObject": "thrown text", "errorMessage": "e"})", "e" },
        { R"({"exceptionObject": {"name": "TypeError"}})", std::nullopt },
        { R"({"exceptionObject": 42})", std::nullopt },
        { R"({})", std::nullopt },
    };
    for (const auto& test : cases)
        EXPECT_EQ(scriptExceptionMessage(fromJSON(test.description)), test.message) << test.description;
}

class HandleJavascriptExceptionTest : public testing::Test {
protected:
    void SetUp() override
    {
        Log::configure(
            { { "crash-tests" }, "", "", "crash-tests", std::string(g_get_tmp_dir()) + "/plivox-crash-tests.log" });
        Log::ensureInitialized(); // the header lines now, so no case sees them among its own
    }

    // Returns a copy of what was raised, since the caught object ends with the handler. A call
    // that returns normally fails the test, and the empty exception is there just to have
    // something to return.
    NativeException raised(const Value& description)
    {
        try {
            handleJavascriptException(description, m_ring);
        } catch (const NativeException& exception) {
            return exception;
        }
        ADD_FAILURE() << "nothing raised";
        return NativeException("", "");
    }

    LastLogRing m_ring;
};

TEST_F(HandleJavascriptExceptionTest, RaisesTheExceptionWithItsDumpAsInformation)
{
    CapturedLog log;
    auto exception = raised(fromJSON(R"({"exceptionObject": {"message": "hello"}})"));
    EXPECT_EQ(exception.name(), "JSException: hello");
    EXPECT_EQ(exception.reason(), "An exception was raised from javascript.");
    ASSERT_NE(exception.userInfo().find("JSExceptionInfo"), nullptr);
    // Each level of nesting adds a tab, and each closing brace has a comma, the outermost one too.
    EXPECT_EQ(exception.userInfo().find("JSExceptionInfo")->asString(),
        "JSThrownException: {\n\texceptionObject: {\n\t\tmessage: \"hello\",\n\t},\n},");
    EXPECT_TRUE(log.contains("handleJavascriptException: {"));
    EXPECT_TRUE(log.contains("\t\tmessage: \"hello\","));
    // The handler leaves by an exception, so the suspension must be undone on that way out too.
    EXPECT_EQ(m_ring.suspensions().load(), 0) << "the ring records again afterwards";
}

TEST_F(HandleJavascriptExceptionTest, WithoutAnyTextTheMessageIsUnspecified)
{
    CapturedLog log;
    EXPECT_EQ(raised(fromJSON(R"({"exceptionObject": {"line": 3}})")).name(), "JSException: (unspecified)");
    // A percent sign in the page's text must come through unchanged, so the text may not be used
    // as a format string.
    EXPECT_EQ(raised(fromJSON(R"({"errorMessage": "100% wrong"})")).name(), "JSException: 100% wrong");
}

TEST_F(HandleJavascriptExceptionTest, HugeAndDeepDescriptionsAreDumpedWithinBounds)
{
    CapturedLog log;
    // A 10 MB text.
    Value::Dictionary huge;
    huge.append("message", Value(std::string(10 * 1024 * 1024, 'x')));
    // The exception is a temporary; auto copies the text out before it is destroyed.
    auto hugeInfo = raised(Value(Value::Dictionary { { "exceptionObject", Value(huge) } }))
                        .userInfo()
                        .find("JSExceptionInfo")
                        ->asString();
    EXPECT_LT(hugeInfo.size(), 64u * 1024);
    EXPECT_NE(hugeInfo.find("bytes in all"), std::string::npos);

    // 10,000 levels (deeper than the page agent ever hands over).
    Value deep("bottom");
    // Builds from the inside out: each pass wraps the value so far in one more dictionary.
    for (int i = 0; i < 10000; ++i) {
        Value::Dictionary level; // built by moving: an initializer list would copy every level
        level.append("inner", std::move(deep));
        deep = Value(std::move(level));
    }
    Value::Dictionary outer; // moved in too: a copy would recurse 10,000 levels on the stack
    outer.append("exceptionObject", std::move(deep));
    auto deepInfo = raised(Value(std::move(outer))).userInfo().find("JSExceptionInfo")->asString();
    // Indentation is what grows here. One tab more per level adds up to about 50 million tabs over
    // 10,000 levels, so the bound holds only if the dump stops early.
    EXPECT_LT(deepInfo.size(), 2u * 1024 * 1024);

    // 100,000 elements.
    Value::Array wide(100000, Value("e"));
    auto wideInfo = raised(Value(Value::Dictionary { { "exceptionObject", Value(std::move(wide)) } }))
                        .userInfo()
                        .find("JSExceptionInfo")
                        ->asString();
    // With a line for each element there would be 100,000 line breaks.
    EXPECT_LT(std::count(wideInfo.begin(), wideInfo.end(), '\n'), 2100);
    EXPECT_NE(wideInfo.find("more left out"), std::string::npos);
}

TEST_F(HandleJavascriptExceptionTest, TheRingTakesNoLinesWhileTheDescriptionIsUnpacked)
{
    // This hook feeds the ring with each line, so only the suspension inside the handler can keep
    // the dump out.
    Log::setHook([this](const std::string& line) {
        m_ring.record(line);
        return false;
    });
    Log::msg("before");
    raised(fromJSON(R"({"errorMessage": "e"})"));
    auto lines = m_ring.snapshot();
    // Removed before the check because the hook refers to this fixture.
    Log::setHook(nullptr);
    EXPECT_EQ(lines.size(), 1u) << "only the line before; none of the dump";
}

} // namespace
