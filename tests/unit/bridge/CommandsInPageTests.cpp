// Commands run through the agent's engine code in a real script context: the hosted
// application's entry points receive the host's strings unchanged.
#include "bridge/Commands.h"
#include "page/engine/PXJSUtil.h"

#include <gtest/gtest.h>

namespace {

class ContextRunner final : public ScriptRunner {
public:
    explicit ContextRunner(JSCContext* context)
        : m_context(context)
    {
    }
    void runScript(std::string code, std::string description) override
    {
        PXJSUtil::runJavascript(code, m_context, description);
    }

private:
    JSCContext* m_context;
};

class CommandsInPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        context = adoptGRef(jsc_context_new());
        evaluate("var got = [];"
                 "var pd = { htmlApp: {"
                 "  acceptChat: function (a, b) { got.push(['acceptChat', a, b]); },"
                 "  gotoChat: function (a, b) { got.push(['gotoChat', a, b]); },"
                 "  declineTransfer: function (a, b) { got.push(['declineTransfer', a, b]); } },"
                 "  util: { handleException: function (a, b, c, d, e, description, code) {"
                 "    got.push(['handled', description, code, String(a) + b + c + d]); } } };");
    }

    std::string evaluate(const std::string& code)
    {
        auto value = adoptGRef(jsc_context_evaluate(context.get(), code.c_str(), -1));
        return PXJSUtil::stringWithJSValue(value.get()).value_or("(none)");
    }
    std::string got(int call, int argument)
    {
        return evaluate("got[" + std::to_string(call) + "][" + std::to_string(argument) + "]");
    }

    GRefPtr<JSCContext> context;
};

TEST_F(CommandsInPageTest, ArgumentsArriveUnchanged)
{
    ContextRunner runner(context.get());
    const std::string account = "O'Brien \"the\" \\ admin";
    const std::string chat = "line one\nline two \u00e9\u4e2d \U0001F600 \x0b end";
    Commands::acceptChat(runner, &account, &chat);
    Commands::gotoChat(runner, &account, nullptr);
    EXPECT_EQ(evaluate("got.length"), "2");
    EXPECT_EQ(got(0, 0), "acceptChat");
    EXPECT_EQ(got(0, 1), account);
    EXPECT_EQ(got(0, 2), chat);
    EXPECT_EQ(got(1, 1), account);
    EXPECT_EQ(got(1, 2), "") << "a missing chat object ID reaches the page as the empty string";
}

TEST_F(CommandsInPageTest, MissingEntryPointGoesToTheExceptionHandler)
{
    ContextRunner runner(context.get());
    const std::string account = "acc";
    const std::string staff = "42";
    Commands::gotoStaff(runner, &account, &staff);
    EXPECT_EQ(got(0, 0), "handled");
    EXPECT_EQ(got(0, 1), "goto staff from native");
    EXPECT_EQ(got(0, 2), "pd.htmlApp.gotoStaff(\"acc\", \"42\");");
    EXPECT_EQ(got(0, 3), "nullnullnullnull");
}

} // namespace
