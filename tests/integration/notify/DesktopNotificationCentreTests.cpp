// The presenter on a real notification service (our dbusmock template on the private bus): what
// the service is asked to show, and the user's responses reaching the page exactly once.
#include "NotificationServiceTest.h"
#include "log/Log.h"
#include "log/LogTesting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// Drives a presenter through page calls and checks both ends: what the mock service has on show,
// and which commands come back to the page. Each test starts the host, sends a display call with
// pageCalls, reads the result from the service, then lets the service answer, moves the timers or
// removes the notification. Answers arrive through the main loop, so a test waits for the first
// command and, where a duplicate matters, settles before it compares the whole list.
TEST_F(NotificationServiceTest, AnAlertHasItsButtonsCriticalUrgencyAndNoExpiry)
{
    startHost();
    pageCalls("displayIncomingChatNotification", { "acct", "42", "Ann", "" });
    auto shown = onlyShown();
    EXPECT_EQ(shown.summary, "New chat request");
    EXPECT_EQ(shown.body, "Ann\nAnn would like to chat (acct).");
    EXPECT_THAT(shown.actions, ElementsAre("default", "Open", "action", "Accept", "other", "Decline"));
    // In the desktop notification specification urgency 2 is critical, and a timeout of 0 means
    // the notification never expires by itself.
    EXPECT_EQ(shown.hints["urgency"], "2");
    EXPECT_EQ(shown.timeout, 0);
}

TEST_F(NotificationServiceTest, ABannerHasNoButtonsAndIsWithdrawnAfterFiveSeconds)
{
    startHost();
    pageCalls("displayNewVisitorNotification", { "acct", "", "v7", "Vic" });
    auto shown = onlyShown();
    EXPECT_THAT(shown.actions, ElementsAre("default", "Open"));
    EXPECT_EQ(shown.hints["urgency"], "1");
    // A timeout of -1 leaves the expiry to the service, so the withdrawal checked below has to
    // come from the host's own timer.
    EXPECT_EQ(shown.timeout, -1);

    timers.advance(5s);
    settleHost();
    EXPECT_TRUE(service->shown().empty());
    // This banner ends silently, unlike the auto-accepted chat in the outage test, whose
    // withdrawal after five seconds sends gotoChat.
    EXPECT_TRUE(commands.sent.empty());
}

TEST_F(NotificationServiceTest, EachResponseToAnIncomingChatReachesThePageOnce)
{
    struct Case {
        const char* name;
        std::function<void(MockNotificationService&, uint32_t)> respond;
        const char* command;
    };
    // Close reason 1 is an expiry and 2 a dismissal by the user; both must decline the chat just
    // as the other button does.
    const Case cases[] = {
        { "action button", [](auto& s, uint32_t id) { s.invokeAction(id, "action"); }, "acceptChat(acct, 42)" },
        { "click on the body", [](auto& s, uint32_t id) { s.invokeAction(id, "default"); }, "gotoChat(acct, 42)" },
        { "other button", [](auto& s, uint32_t id) { s.invokeAction(id, "other"); }, "declineChat(acct, 42)" },
        { "closed by the user", [](auto& s, uint32_t id) { s.close(id, 2); }, "declineChat(acct, 42)" },
        { "expired", [](auto& s, uint32_t id) { s.close(id, 1); }, "declineChat(acct, 42)" },
    };
    startHost();
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        // One host serves all the cases. A command left from the previous case would end the wait
        // below at once.
        commands.sent.clear();
        pageCalls("displayIncomingChatNotification", { "acct", "42", "Ann", "" });
        uint32_t id = onlyShown().id;

        test.respond(*service, id);
        ASSERT_TRUE(runMainLoopUntil([&] { return !commands.sent.empty(); }));
        // The wait stops at the first command. Settling lets a second one arrive, say from a close
        // signal that follows the action, so that ElementsAre can catch it.
        settleHost();
        EXPECT_THAT(commands.sent, ElementsAre(test.command));
        EXPECT_TRUE(service->shown().empty());
        // An answered chat must leave no record behind; the next case displays the same account
        // and chat again.
        EXPECT_EQ(presenter->recordCount(), 0u);
    }
}

TEST_F(NotificationServiceTest, RemovalTakesTheAlertAwayAndSendsNothing)
{
    startHost();
    pageCalls("displayIncomingChatNotification", { "acct", "42", "Ann", "" });
    // Both alerts are for chat 42, so only the account tells them apart.
    pageCalls("displayIncomingChatNotification", { "other", "42", "Bo", "" });
    pageCalls("removeNotificationsForAccount", { "acct" });
    auto shown = onlyShown();
    EXPECT_EQ(shown.body, "Bo\nBo would like to chat (other).");
    // Gives a close signal caused by the removal time to arrive; it must not be taken for a user
    // declining the chat.
    settle(service->bus());
    EXPECT_TRUE(commands.sent.empty());
}

TEST_F(NotificationServiceTest, ATransferReplacesTheIncomingChatOnScreen)
{
    startHost();
    pageCalls("displayIncomingChatNotification", { "acct", "42", "Ann", "" });
    uint32_t first = onlyShown().id;
    pageCalls("displayIncomingChatTransferNotification", { "acct", "42", "Ann", "" });
    auto shown = onlyShown();
    // The same id means the service replaced the alert in place instead of adding a second one.
    EXPECT_EQ(shown.id, first);
    EXPECT_EQ(shown.summary, "Chat transfer");

    // Both alerts have a button with this key, so the command shows whose handler is in force:
    // declineTransfer, no longer declineChat.
    service->invokeAction(first, "other");
    ASSERT_TRUE(runMainLoopUntil([&] { return !commands.sent.empty(); }));
    settle(service->bus());
    EXPECT_THAT(commands.sent, ElementsAre("declineTransfer(acct, 42)"));
}

TEST_F(NotificationServiceTest, ThePagesTextsAreShownAsWritten)
{
    struct Case {
        std::vector<std::string> capabilities;
        const char* body;
    };
    // A service with body-markup parses the body, so the page's characters must be escaped to show
    // as typed. Without it the same escapes would be visible to the user, so the text goes out
    // raw.
    const Case cases[] = {
        { { "actions", "body", "body-markup" },
            "&lt;b&gt;A&amp;B&lt;/b&gt;\n&lt;b&gt;A&amp;B&lt;/b&gt; would like to chat (x)." },
        { { "actions", "body" }, "<b>A&B</b>\n<b>A&B</b> would like to chat (x)." },
    };
    for (auto& test : cases) {
        startHost(test.capabilities);
        pageCalls("displayIncomingChatNotification", { "x", "1", "<b>A&B</b>", "" });
        EXPECT_EQ(onlyShown().body, test.body);
        // The second round reuses the fixture, so the first is undone by hand. The alert is
        // withdrawn while its presenter still exists; otherwise onlyShown could meet two alerts in
        // the next round.
        presenter->withdrawAllNotifications();
        presenter.reset();
        methods = MethodDispatcher();
    }
}

TEST_F(NotificationServiceTest, WithoutActionsAnAlertShowsItsTextAndClosesToItsCloseHandler)
{
    startHost({ "body" });
    pageCalls("displayIncomingChatNotification", { "acct", "42", "Ann", "" });
    auto shown = onlyShown();
    // Not even the default action is sent to a service that lacks the actions capability, which
    // leaves closing as the only response.
    EXPECT_TRUE(shown.actions.empty());
    EXPECT_EQ(shown.summary, "New chat request");
    service->close(shown.id, 2);
    ASSERT_TRUE(runMainLoopUntil([&] { return !commands.sent.empty(); }));
    EXPECT_THAT(commands.sent, ElementsAre("declineChat(acct, 42)"));
}

TEST_F(NotificationServiceTest, TheSoundGoesToAServiceThatPlaysSoundsAndIsPlayedByTheHostOtherwise)
{
    startHost({ "actions", "body", "sound" });
    pageCalls("displayIncomingChatNotification", { "acct", "42", "Ann", "Ping" });
    // The page names the sound, and the service gets a file path: Ping becomes /snd/Ping.wav. The
    // host then stays silent, so the sound is not heard twice.
    EXPECT_EQ(onlyShown().hints["sound-file"], "/snd/Ping.wav");
    EXPECT_TRUE(sounds.played.empty());
}

TEST_F(NotificationServiceTest, ASoundIsPlayedByTheHostForAServiceWithoutSound)
{
    startHost({ "actions", "body" });
    pageCalls("displayIncomingChatNotification", { "acct", "42", "Ann", "Ping" });
    // Uses count because operator[] would insert the missing key.
    EXPECT_EQ(onlyShown().hints.count("sound-file"), 0u);
    EXPECT_THAT(sounds.played, ElementsAre("Ping"));
}

TEST_F(NotificationServiceTest, AnOutageIsLoggedOnceAndTheHostWithdrawsWhatItKeeps)
{
    resetLogForTesting();
    int outageLines = 0;
    Log::setHook([&](const std::string& line) {
        // The comparison adds 1 for a line that contains the phrase and 0 for any other.
        outageLines += line.find("notification service is not reachable") != std::string::npos;
        return false;
    });
    startHost();
    service->stop();
    // Lets the host receive what the bus sent about the service's departure before the page calls
    // arrive.
    settle(service->bus());
    pageCalls("displayAutoAcceptedChatNotification", { "acct", "42", "Ann", "" });
    pageCalls("displayIncomingChatNotification", { "acct", "7", "Ann", "" });
    EXPECT_EQ(outageLines, 1);
    // Both notifications are kept although nothing could show them: the banner for chat 42 and the
    // alert for chat 7.
    EXPECT_EQ(presenter->scheduledNotifications().size(), 2u);

    // What the host withdraws itself still runs its handler.
    timers.advance(5s);
    // Only the banner runs out; the alert for chat 7 stays and sends nothing.
    EXPECT_THAT(commands.sent, ElementsAre("gotoChat(acct, 42)"));

    // The alert raised during the outage is shown too, before the one raised now.
    service->start();
    pageCalls("displayIncomingChatNotification", { "acct", "8", "Ann", "" });
    runMainLoopUntil([&] { return service->shown().size() == 2; });
    settleHost();
    auto shown = service->shown();
    ASSERT_EQ(shown.size(), 2u);
    // Relies on ids rising in order of arrival: the alert for chat 8 comes last and so has the
    // larger one.
    uint32_t id = std::max(shown[0].id, shown[1].id);
    service->invokeAction(id, "action");
    ASSERT_TRUE(runMainLoopUntil([&] { return commands.sent.size() == 2; }));
    // Index 0 still holds the gotoChat from the withdrawn banner.
    EXPECT_EQ(commands.sent[1], "acceptChat(acct, 8)");
    EXPECT_EQ(outageLines, 1);
    Log::setHook(nullptr);
    resetLogForTesting();
}

} // namespace
