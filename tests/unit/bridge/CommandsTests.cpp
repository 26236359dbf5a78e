/*
 * Checks the exact script text and description that the page commands hand to a script runner,
 * with no script engine involved. A recording runner keeps the last pair it was given; one test
 * compares it with a table of literal templates, the other passes quotes, backslashes, line
 * breaks, non-ASCII text and null pointers to see how arguments are quoted. Since a later script
 * overwrites an earlier one, an expectation must come before the next command on the same runner.
 */
#include "bridge/Commands.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

class RecordingRunner final : public ScriptRunner {
public:
    void runScript(std::string code, std::string description) override
    {
        // The parameters hide the fields of the same name; without this-> the strings would be
        // moved onto themselves and the fields left empty.
        this->code = std::move(code);
        this->description = std::move(description);
    }
    std::string code;
    std::string description;
};

TEST(Commands, EachCommandSendsItsTemplateAndDescription)
{
    std::string account = "acc";
    std::string id = "id";
    struct Case {
        std::function<void(ScriptRunner&)> command;
        const char* code;
        const char* description;
    };
    const Case cases[] = {
        { [](auto& r) { EXPECT_TRUE(Commands::beginShutdown(r)); }, "pd.htmlApp.shutdown()", "shutdown" },
        { [&](auto& r) { Commands::acceptChat(r, &account, &id); }, "pd.htmlApp.acceptChat(\"acc\", \"id\");",
            "accept chat from native" },
        { [&](auto& r) { Commands::declineTransfer(r, &account, &id); }, "pd.htmlApp.declineTransfer(\"acc\", \"id\");",
            "decline transfer from native" },
        { [&](auto& r) { Commands::declineChat(r, &account, &id); }, "pd.htmlApp.declineChat(\"acc\", \"id\");",
            "decline chat from native" },
        { [&](auto& r) { Commands::gotoChat(r, &account, &id); }, "pd.htmlApp.gotoChat(\"acc\", \"id\");",
            "goto chat from native" },
        { [&](auto& r) { Commands::gotoVisitor(r, &account, &id); }, "pd.htmlApp.gotoVisitor(\"acc\", \"id\");",
            "goto visitor from native" },
        { [&](auto& r) { Commands::gotoStaff(r, &account, &id); }, "pd.htmlApp.gotoStaff(\"acc\", \"id\");",
            "goto staff from native" },
        { [](auto& r) { Commands::showPreferences(r); }, "pd.htmlApp.ShowPreferences();", "Show preferences" },
    };
    for (auto& test : cases) {
        // A new runner per row, so a command that sent nothing leaves empty strings instead of the
        // previous row's text.
        RecordingRunner runner;
        test.command(runner);
        EXPECT_EQ(runner.code, test.code);
        EXPECT_EQ(runner.description, test.description);
    }
}

TEST(Commands, ArgumentsCannotLeaveTheirLiterals)
{
    RecordingRunner runner;
    // The double quote and the backslash gain a backslash; the single quote stays bare, because
    // the literals are delimited by double quotes.
    std::string account = "a\"b\\c');alert(1);//";
    std::string chat = "line\nfeed é \u2028";
    Commands::acceptChat(runner, &account, &chat);
    EXPECT_EQ(runner.code, "pd.htmlApp.acceptChat(\"a\\\"b\\\\c');alert(1);//\", \"line\\nfeed \\u00E9 \\u2028\");");

    Commands::gotoChat(runner, &account, nullptr);
    EXPECT_EQ(runner.code, "pd.htmlApp.gotoChat(\"a\\\"b\\\\c');alert(1);//\", \"\");");
    // Null pointers become empty literals, so the call keeps its two arguments.
    Commands::gotoStaff(runner, nullptr, nullptr);
    EXPECT_EQ(runner.code, "pd.htmlApp.gotoStaff(\"\", \"\");");
}

} // namespace
