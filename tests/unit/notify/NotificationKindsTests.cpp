// The nine kinds: texts, identifiers, user information, style and the command each response sends.
#include "notify/NotificationKinds.h"

#include "FakeNotificationCentre.h"
#include "FakeTimers.h"
#include "RecordingNotificationResponseCommands.h"
#include "notify/NotificationPresenter.h"
#include "util/Localization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Style = Notification::Style;

// Every key of the bundled English table as "<key>|{0}|{1}": a text shows which key it came
// from and the order of its arguments, and a key missing from the bundle shows as the bare key.
class KindsTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto english = StringTable::load(PX_SOURCE_DIR "/resources/strings/en.json");
        // If the bundle can't be loaded, gtest skips the test body.
        ASSERT_TRUE(english);
        auto table = std::make_shared<StringTable>();
        // With account "a" and person "Ann", the title of an incoming chat comes out as
        // "incomingChatNotification.title|a|Ann".
        for (auto& [key, text] : *english)
            table->set(key, key + "|{0}|{1}");
        Localization::setTable(table);
    }
    // The table is shared by the whole process, so it is taken out again to keep these marked
    // texts from reaching other tests.
    void TearDown() override { Localization::setTable(nullptr); }
};

// One row holds what a kind should build from its arguments and what each of the three responses
// should send. The script name is the key used to look the kind up.
struct KindCase {
    const char* scriptName;
    // Positional, and the order differs between kinds: the three incoming chat kinds take account,
    // chat, person, sound, while the others take account, sound, object, person.
    NotificationKinds::Arguments arguments;
    const char* identifier;
    NotificationUserInfo userInfo;
    Style style;
    const char* textPrefix;
    // No value means the notification must have no action button at all, which is different from
    // one with an empty title.
    std::optional<std::string> actionKey;
    const char* otherKey;
    const char* person;
    const char* sound;
    // The command after the action button, the other button, a click; empty for none.
    std::string onAction, onOther, onClick;
};

// The first three kinds share one identifier for the same chat, so a later one replaces an earlier
// one on screen. They differ in their answers: a plain chat is declined with declineChat, a
// transfer with declineTransfer, and an auto-accepted chat goes to the chat whatever the response.
// For the other six kinds the action button and a click send the same command, and the other
// button sends nothing.
const KindCase s_cases[] = {
    { "displayIncomingChatNotification", { "a", "42", "Ann", "S" }, "IncomingChat/a/chat#42",
        { { "chatObjectID", "42" }, { "accountName", "a" }, { "notificationType", "incoming chat" } }, Style::Alert,
        "incomingChatNotification", "incomingChatNotification.acceptChat", "incomingChatNotification.decline", "Ann",
        "S", "acceptChat(a, 42)", "declineChat(a, 42)", "gotoChat(a, 42)" },
    { "displayAutoAcceptedChatNotification", { "a", "42", "Ann", "" }, "IncomingChat/a/chat#42",
        { { "chatObjectID", "42" }, { "accountName", "a" }, { "notificationType", "incoming chat" } }, Style::Banner,
        "incomingChatNotification", std::nullopt, "incomingChatNotification.ignore", "Ann", "", "gotoChat(a, 42)",
        "gotoChat(a, 42)", "gotoChat(a, 42)" },
    { "displayIncomingChatTransferNotification", { "a", "42", "Ann", "S" }, "IncomingChat/a/chat#42",
        { { "chatObjectID", "42" }, { "accountName", "a" }, { "notificationType", "transfer" } }, Style::Alert,
        "incomingTransferNotification", "incomingTransferNotification.acceptChat",
        "incomingTransferNotification.decline", "Ann", "S", "acceptChat(a, 42)", "declineTransfer(a, 42)",
        "gotoChat(a, 42)" },
    { "displayNewVisitorNotification", { "a", "S", "v7", "Vic" }, "NewVisitor/a/visitor#v7",
        { { "visitorID", "v7" }, { "accountName", "a" }, { "notificationType", "new visitor" } }, Style::Banner,
        "newVisitorNotification", "newVisitorNotification.acceptChat", "newVisitorNotification.ignore", "Vic", "S",
        "gotoVisitor(a, v7)", "", "gotoVisitor(a, v7)" },
    { "displayNewMessageNotification", { "a", "S", "42", "Ann" }, "NewMessage/a/chat#42",
        { { "chatObjectID", "42" }, { "accountName", "a" }, { "notificationType", "new message" } }, Style::Banner,
        "newMessageNotification", "newMessageNotification.acceptChat", "newMessageNotification.ignore", "Ann", "S",
        "gotoChat(a, 42)", "", "gotoChat(a, 42)" },
    { "displayStaffOnlineNotification", { "a", "S", "s1", "Sam" }, "StaffOnline/a/staff#s1",
        { { "staffID", "s1" }, { "accountName", "a" }, { "notificationType", "staff online" } }, Style::Banner,
        "staffOnlineNotification", "staffOnlineNotification.acceptChat", "staffOnlineNotification.ignore", "Sam", "S",
        "gotoStaff(a, s1)", "", "gotoStaff(a, s1)" },
    { "displayStaffOfflineNotification", { "a", "S", "s1", "Sam" }, "StaffOffline/a/staff#s1",
        { { "staffID", "s1" }, { "accountName", "a" }, { "notificationType", "staff offline" } }, Style::Banner,
        "staffOfflineNotification", "staffOfflineNotification.acceptChat", "staffOfflineNotification.ignore", "Sam",
        "S", "gotoStaff(a, s1)", "", "gotoStaff(a, s1)" },
    { "displayStaffAwayNotification", { "a", "S", "s1", "Sam" }, "StaffAway/a/staff#s1",
        { { "staffID", "s1" }, { "accountName", "a" }, { "notificationType", "staff away" } }, Style::Banner,
        "staffAwayNotification", "staffAwayNotification.acceptChat", "staffAwayNotification.ignore", "Sam", "S",
        "gotoStaff(a, s1)", "", "gotoStaff(a, s1)" },
    { "displayStaffBusyNotification", { "a", "S", "s1", "Sam" }, "StaffBusy/a/staff#s1",
        { { "staffID", "s1" }, { "accountName", "a" }, { "notificationType", "staff busy" } }, Style::Banner,
        "staffBusyNotification", "staffBusyNotification.acceptChat", "staffBusyNotification.ignore", "Sam", "S",
        "gotoStaff(a, s1)", "", "gotoStaff(a, s1)" },
};

// Gives the text the fixture's table yields once filled in. The account is fixed as "a" because
// each row uses that account: filled("newMessageNotification.title", "Ann") is
// "newMessageNotification.title|a|Ann".
std::string filled(const std::string& key, const char* person)
{
    return key + "|a|" + person;
}

TEST_F(KindsTest, EachKindBuildsItsNotification)
{
    // A kind added without a row in the table fails here rather than going untested.
    EXPECT_EQ(NotificationKinds::all().size(), std::size(s_cases));
    for (auto& test : s_cases) {
        SCOPED_TRACE(test.scriptName);
        auto* kind = NotificationKinds::named(test.scriptName);
        // The kind is dereferenced below, so an unknown name has to end the test.
        ASSERT_TRUE(kind);
        Notification notification = NotificationKinds::notification(*kind, test.arguments);
        EXPECT_EQ(notification.identifier, test.identifier);
        EXPECT_EQ(notification.userInfo, test.userInfo);
        EXPECT_EQ(notification.style, test.style);
        EXPECT_EQ(notification.title, filled(std::string(test.textPrefix) + ".title", test.person));
        EXPECT_EQ(notification.subtitle, filled(std::string(test.textPrefix) + ".subtitle", test.person));
        EXPECT_EQ(notification.informativeText, filled(std::string(test.textPrefix) + ".informativeText", test.person));
        // Presence is compared first, so a button that should not exist fails even though there is
        // no text to compare it with.
        EXPECT_EQ(notification.actionButtonTitle.has_value(), test.actionKey.has_value());
        if (test.actionKey) {
            EXPECT_EQ(notification.actionButtonTitle, filled(*test.actionKey, test.person));
        }
        EXPECT_EQ(notification.otherButtonTitle, filled(test.otherKey, test.person));
        EXPECT_EQ(notification.soundName, test.sound);
    }
}

// Nine kinds times three responses. Each round gets its own service, clock, presenter and command
// log, so nothing pending from one response can answer in the next.
TEST_F(KindsTest, EachResponseSendsItsCommandOnce)
{
    enum class Response { Action, Other, Click };
    for (auto& test : s_cases) {
        for (auto response : { Response::Action, Response::Other, Response::Click }) {
            SCOPED_TRACE(std::string(test.scriptName) + " response " + std::to_string(static_cast<int>(response)));
            FakeNotificationCentre centre;
            FakeTimers timers;
            NotificationPresenter presenter(centre, timers);
            RecordingNotificationResponseCommands commands;
            NotificationKinds::display(*NotificationKinds::named(test.scriptName), test.arguments, presenter, commands);
            // The response is addressed by identifier; if the display had gone wrong, the checks
            // below would say nothing about the handlers.
            ASSERT_EQ(centre.lastShown.identifier, test.identifier);

            // The response goes straight to the delegate, so it also reaches the auto-accepted
            // kind, which shows no action button; its row expects gotoChat for that.
            if (response == Response::Action)
                centre.activate(test.identifier, ActivationType::ActionButtonClicked);
            else if (response == Response::Other)
                centre.pressOtherButton(test.identifier);
            else
                centre.activate(test.identifier, ActivationType::ContentsClicked);
            // Goes well past the five seconds after which a banner is withdrawn. A close handler
            // that still ran after the answer would add a second command.
            timers.advance(60s);

            const std::string& expected = response == Response::Action ? test.onAction
                : response == Response::Other                          ? test.onOther
                                                                       : test.onClick;
            // An empty string in the row means silence, so the log must be empty; otherwise it
            // must hold exactly the one command.
            if (expected.empty())
                EXPECT_TRUE(commands.sent.empty());
            else
                EXPECT_THAT(commands.sent, testing::ElementsAre(expected));
        }
    }
}

// Two banners and an alert are raised at time zero. Only the auto-accepted chat has a close
// handler that sends a command; the visitor banner goes away silently and the alert waits for an
// answer.
TEST_F(KindsTest, BannersLeftAloneSendOnlyWhatTheirCloseHandlerSends)
{
    FakeNotificationCentre centre;
    FakeTimers timers;
    NotificationPresenter presenter(centre, timers);
    RecordingNotificationResponseCommands commands;
    NotificationKinds::display(*NotificationKinds::named("displayAutoAcceptedChatNotification"),
        { "a", "42", "Ann", "" }, presenter, commands);
    NotificationKinds::display(
        *NotificationKinds::named("displayNewVisitorNotification"), { "a", "", "v7", "Vic" }, presenter, commands);
    NotificationKinds::display(
        *NotificationKinds::named("displayIncomingChatNotification"), { "b", "9", "Bo", "" }, presenter, commands);
    // 4900 ms is just short of the limit, and the next 100 ms reach exactly 5000 ms, so the two
    // steps pin the banner's lifetime from both sides.
    timers.advance(4900ms);
    EXPECT_TRUE(commands.sent.empty());
    timers.advance(100ms);
    EXPECT_THAT(commands.sent, testing::ElementsAre("gotoChat(a, 42)"));
    // The alert has no time limit and is still there. Its account and chat differ from the
    // banner's, so it has an identifier of its own.
    EXPECT_TRUE(centre.isOnScreen("IncomingChat/b/chat#9"));
}

// Both kinds build IncomingChat/a/chat#42 from these arguments, so the transfer replaces the chat
// on screen and in the presenter.
TEST_F(KindsTest, ATransferTakesOverTheIncomingChatsIdentifier)
{
    FakeNotificationCentre centre;
    FakeTimers timers;
    NotificationPresenter presenter(centre, timers);
    RecordingNotificationResponseCommands commands;
    NotificationKinds::display(
        *NotificationKinds::named("displayIncomingChatNotification"), { "a", "42", "Ann", "" }, presenter, commands);
    NotificationKinds::display(*NotificationKinds::named("displayIncomingChatTransferNotification"),
        { "a", "42", "Ann", "" }, presenter, commands);
    EXPECT_EQ(centre.onScreen.size(), 1u);
    centre.pressOtherButton("IncomingChat/a/chat#42");
    // The answer comes from the transfer's handlers alone; declineChat here would mean that the
    // replaced record was still in use.
    EXPECT_THAT(commands.sent, testing::ElementsAre("declineTransfer(a, 42)"));
}

// Slashes, quotes, percent signs, newlines and tags must come through unescaped, because the
// identifier has to match when the service sends it back and the command has to name the real
// account and chat.
TEST_F(KindsTest, IdentifiersAndCommandsKeepTheTextsAsGiven)
{
    FakeNotificationCentre centre;
    FakeTimers timers;
    NotificationPresenter presenter(centre, timers);
    RecordingNotificationResponseCommands commands;
    NotificationKinds::display(*NotificationKinds::named("displayIncomingChatNotification"),
        { "a/\"b\"%@", "4%@2\n", "<b>Ann</b>", "" }, presenter, commands);
    // Account and chat are put in as they are, even though the account holds a slash, the same
    // character that separates the parts.
    EXPECT_EQ(centre.lastShown.identifier, "IncomingChat/a/\"b\"%@/chat#4%@2\n");
    centre.activate(centre.lastShown.identifier, ActivationType::ActionButtonClicked);
    EXPECT_THAT(commands.sent, testing::ElementsAre("acceptChat(a/\"b\"%@, 4%@2\n)"));
}

// A translation may put the person before the account, so the numbers in the braces decide which
// argument goes where, not their position in the text.
TEST_F(KindsTest, APlaceholderOrderOfTheTableIsKept)
{
    auto table = std::make_shared<StringTable>();
    table->set("staffBusyNotification.informativeText", "{1} ({0})");
    // Replaces the fixture's table for this test. The new one has a single key, which is why the
    // title below falls back to its key.
    Localization::setTable(table);
    Notification notification = NotificationKinds::notification(
        *NotificationKinds::named("displayStaffBusyNotification"), { "acct", "", "s1", "Sam" });
    // {0} is the account and {1} the person, so "{1} ({0})" gives "Sam (acct)".
    EXPECT_EQ(notification.informativeText, "Sam (acct)");
    // A key missing from the table is its own text.
    EXPECT_EQ(notification.title, "staffBusyNotification.title");
}

} // namespace
