// What the page port sends for each command: a typed invocation of one pd.htmlApp entry point
// whose text is the command text the page has always been given, with its description.
#include "RecordingPageSink.h"
#include "bridge/PagePort.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Checks what is sent without running it. The two argument commands share the values `acc` and
// `id`, so swapped arguments would show in the text.
TEST(PagePort, EachCommandInvokesItsEntryPointWithItsTextAndDescription)
{
    std::string account = "acc";
    std::string id = "id";
    struct Case {
        // Takes the port rather than being bound to one, because the loop makes a new port and
        // sink for each case.
        std::function<void(PagePort&)> command;
        const char* function;
        // Counted apart from the text, since the typed call is made from the argument list and the
        // text alone would not show that list to be right.
        size_t arguments;
        const char* text;
        const char* description;
    };
    const Case cases[] = {
        { [](auto& p) { EXPECT_TRUE(p.beginShutdown()); }, "pd.htmlApp.shutdown", 0, "pd.htmlApp.shutdown()",
            "shutdown" },
        { [&](auto& p) { p.acceptChat(&account, &id); }, "pd.htmlApp.acceptChat", 2,
            "pd.htmlApp.acceptChat(\"acc\", \"id\");", "accept chat from native" },
        { [&](auto& p) { p.declineTransfer(&account, &id); }, "pd.htmlApp.declineTransfer", 2,
            "pd.htmlApp.declineTransfer(\"acc\", \"id\");", "decline transfer from native" },
        { [&](auto& p) { p.declineChat(&account, &id); }, "pd.htmlApp.declineChat", 2,
            "pd.htmlApp.declineChat(\"acc\", \"id\");", "decline chat from native" },
        { [&](auto& p) { p.gotoChat(&account, &id); }, "pd.htmlApp.gotoChat", 2,
            "pd.htmlApp.gotoChat(\"acc\", \"id\");", "goto chat from native" },
        { [&](auto& p) { p.gotoVisitor(&account, &id); }, "pd.htmlApp.gotoVisitor", 2,
            "pd.htmlApp.gotoVisitor(\"acc\", \"id\");", "goto visitor from native" },
        { [&](auto& p) { p.gotoStaff(&account, &id); }, "pd.htmlApp.gotoStaff", 2,
            "pd.htmlApp.gotoStaff(\"acc\", \"id\");", "goto staff from native" },
        { [](auto& p) { p.showPreferences(); }, "pd.htmlApp.ShowPreferences", 0, "pd.htmlApp.ShowPreferences();",
            "Show preferences" },
    };
    // With a fresh sink per case, a size of one proves that the command sent exactly one action,
    // not merely at least one.
    for (auto& test : cases) {
        RecordingPageSink sink;
        PagePort port;
        port.attach(&sink);
        test.command(port);
        ASSERT_EQ(sink.actions.size(), 1u) << test.function;
        auto& action = sink.actions[0];
        EXPECT_EQ(action.kind, ActionKind::InvokePageFunction) << test.function;
        EXPECT_EQ(action.invocation.function, test.function);
        EXPECT_EQ(action.invocation.arguments.size(), test.arguments) << test.function;
        EXPECT_EQ(action.invocation.text(), test.text);
        EXPECT_EQ(action.invocation.description, test.description);
        // The description is carried twice, on the action and on the invocation inside it, and the
        // two must agree.
        EXPECT_EQ(action.description, test.description);
    }
}

// Goes through the `NotificationResponseCommands` interface, whose operations take references, so
// a missing argument cannot arise here as it can with the port's own pointer-taking commands.
TEST(PagePort, NotificationCommandsSendWhatTheDelegatesCommandsSend)
{
    // The double quote would end a literal if left bare, and the rest would then be read as
    // script.
    const std::string account = "a\"b\\c');alert(1);//";
    const std::string id = "line\nfeed é \u2028";
    using Operation = void (NotificationResponseCommands::*)(const std::string&, const std::string&);
    // Pairs the operations with their entry points by hand, so two operations wired to each
    // other's function would be caught.
    const std::pair<Operation, const char*> cases[] = {
        { &NotificationResponseCommands::js_acceptChatWithAccountName, "pd.htmlApp.acceptChat" },
        { &NotificationResponseCommands::js_declineTransferWithAccountName, "pd.htmlApp.declineTransfer" },
        { &NotificationResponseCommands::js_declineChatWithAccountName, "pd.htmlApp.declineChat" },
        { &NotificationResponseCommands::js_gotoChatWithAccountName, "pd.htmlApp.gotoChat" },
        { &NotificationResponseCommands::js_gotoVisitorWithAccountName, "pd.htmlApp.gotoVisitor" },
        { &NotificationResponseCommands::js_gotoStaffWithAccountName, "pd.htmlApp.gotoStaff" },
    };
    for (auto& [operation, function] : cases) {
        RecordingPageSink sink;
        PagePort port;
        port.attach(&sink);
        // The member pointers belong to the interface, so the port is called through a reference
        // to it.
        NotificationResponseCommands& commands = port;
        (commands.*operation)(account, id);
        ASSERT_EQ(sink.actions.size(), 1u) << function;
        EXPECT_EQ(sink.actions[0].invocation.function, function);
        // The arguments are compared in their raw form: escaping belongs to `text()`, and a value
        // escaped in this list would reach the page with its backslashes.
        EXPECT_EQ(sink.actions[0].invocation.arguments, (std::vector<std::string> { account, id })) << function;
    }
}

TEST(PagePort, ArgumentsCannotLeaveTheirLiteralsAndMissingOnesAreEmpty)
{
    // One sink takes all three commands, so the indexes below also check that they were sent in
    // order.
    RecordingPageSink sink;
    PagePort port;
    port.attach(&sink);
    std::string account = "a\"b\\c');alert(1);//";
    std::string chat = "line\nfeed é \u2028";
    port.acceptChat(&account, &chat);
    port.gotoChat(&account, nullptr);
    port.gotoStaff(nullptr, nullptr);
    ASSERT_EQ(sink.actions.size(), 3u);
    EXPECT_EQ(sink.actions[0].invocation.text(),
        "pd.htmlApp.acceptChat(\"a\\\"b\\\\c');alert(1);//\", \"line\\nfeed \\u00E9 \\u2028\");");
    // A null argument becomes an empty string in its place and is not dropped, so the page
    // function still receives two arguments.
    EXPECT_EQ(sink.actions[1].invocation.arguments, (std::vector<std::string> { account, "" }));
    EXPECT_EQ(sink.actions[1].invocation.text(), "pd.htmlApp.gotoChat(\"a\\\"b\\\\c');alert(1);//\", \"\");");
    EXPECT_EQ(sink.actions[2].invocation.text(), "pd.htmlApp.gotoStaff(\"\", \"\");");
}

TEST(PagePort, ShutdownAnswersWhetherAPageTookIt)
{
    // Never attached to a sink: the answer must be false, without a sink being needed.
    PagePort detached;
    EXPECT_FALSE(detached.beginShutdown()) << "no bridge yet";
    RecordingPageSink sink;
    // The sink still records the action but answers that no page took it, and the port must pass
    // that answer on.
    sink.takes = false;
    PagePort port;
    port.attach(&sink);
    EXPECT_FALSE(port.beginShutdown());
    sink.takes = true;
    EXPECT_TRUE(port.beginShutdown());
    // Two actions mean that the refused attempt was really sent and did not stop the later one
    // from going out.
    EXPECT_EQ(sink.actions.size(), 2u);
}

} // namespace
