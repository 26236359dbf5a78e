// Commands run through the agent's engine code in a real script context: the hosted
// application's entry points receive the host's strings unchanged.
#include "bridge/Commands.h"
#include "page/engine/PXJSUtil.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Stands in for the real bridge: a command's text is evaluated in the test's own context, so its
// effect on the page objects can be read back as soon as the command returns.
class ContextRunner final : public ScriptRunner {
public:
    explicit ContextRunner(JSCContext* context)
        : m_context(context)
    {
    }
    void runScript(std::string code, std::string description) override
    {
        // The description goes along because a script that throws is reported to
        // pd.util.handleException with both its description and its code.
        PXJSUtil::runJavascript(code, m_context, description);
    }

private:
    // Borrowed: the fixture's context must outlive the runner, which takes no reference of its
    // own.
    JSCContext* m_context;
};

class CommandsInPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        context = adoptGRef(jsc_context_new());
        // A stub pushes one array per call with its own name at index 0, so the arguments start at
        // 1. gotoStaff has no stub here; the missing entry point test depends on that.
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
        // A length of -1 makes JavaScriptCore read up to the terminating NUL, so code passed here
        // must not contain one.
        auto value = adoptGRef(jsc_context_evaluate(context.get(), code.c_str(), -1));
        // Numbers come back as their text, which is why got.length is compared with "2".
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
    // Covers a line break, two- and three-byte UTF-8, a character that JavaScript holds as a
    // surrogate pair, and a control character. The space after \x0b is needed: an "e" directly
    // behind it would be read as a further hex digit.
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
    // The handler's first four arguments are null. String(a) makes the first one text, so the
    // others are appended instead of added as numbers.
    EXPECT_EQ(got(0, 3), "nullnullnullnull");
}

TEST_F(CommandsInPageTest, EveryCommandReachesItsOwnEntryPointWithItsArguments)
{
    // Every entry point the hosted application offers records its name and arguments; a
    // template that names the wrong one, drops an argument or does not parse fails here.
    evaluate("got = [];"
             "for (const name of ['shutdown', 'acceptChat', 'declineTransfer', 'declineChat', 'gotoChat',"
             "                    'gotoVisitor', 'gotoStaff', 'ShowPreferences'])"
             "  pd.htmlApp[name] = function (...args) { got.push([name, args.length].concat(args)); };");
    ContextRunner runner(context.get());
    const std::string account = "acc \"1\"";
    const std::string other = "id\n2";
    struct Case {
        std::function<void()> command;
        const char* entryPoint;
        int arguments;
    };
    // Order counts: the row at index i is checked against recorded call i, and got is not emptied
    // between rows.
    const Case cases[] = {
        { [&] { EXPECT_TRUE(Commands::beginShutdown(runner)); }, "shutdown", 0 },
        { [&] { Commands::acceptChat(runner, &account, &other); }, "acceptChat", 2 },
        { [&] { Commands::declineTransfer(runner, &account, &other); }, "declineTransfer", 2 },
        { [&] { Commands::declineChat(runner, &account, &other); }, "declineChat", 2 },
        { [&] { Commands::gotoChat(runner, &account, &other); }, "gotoChat", 2 },
        { [&] { Commands::gotoVisitor(runner, &account, &other); }, "gotoVisitor", 2 },
        { [&] { Commands::gotoStaff(runner, &account, &other); }, "gotoStaff", 2 },
        { [&] { Commands::showPreferences(runner); }, "ShowPreferences", 0 },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto& test = cases[i];
        test.command();
        int call = static_cast<int>(i);
        EXPECT_EQ(got(call, 0), test.entryPoint);
        // These stubs store the argument count at index 1, so the arguments start at 2, one place
        // later than with the fixture's stubs.
        EXPECT_EQ(got(call, 1), std::to_string(test.arguments)) << test.entryPoint;
        if (test.arguments == 2) {
            EXPECT_EQ(got(call, 2), account) << test.entryPoint;
            EXPECT_EQ(got(call, 3), other) << test.entryPoint;
        }
    }
    // Catches a command that reached the page more than once, which would leave an entry beyond
    // the rows.
    EXPECT_EQ(evaluate("got.length"), std::to_string(std::size(cases)));
}

} // namespace
