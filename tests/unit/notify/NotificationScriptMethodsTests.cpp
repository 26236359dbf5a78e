// The page's notification methods as the bridge calls them.
#include "notify/NotificationScriptMethods.h"

#include "FakeNotificationCentre.h"
#include "FakeTimers.h"
#include "RecordingNotificationResponseCommands.h"
#include "notify/NotificationKinds.h"
#include "notify/NotificationPresenter.h"
#include "script/MethodDispatcher.h"
#include "util/Localization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Argument = MethodCall::Argument;

// Calls run through the real dispatcher and presenter and end in a fake centre and a command
// recorder. Members are built in the order they are declared, so centre and timers must stay above
// the presenter that is built from them.
class NotificationMethodsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The table is set through a static call and outlives the test, so TearDown has to clear
        // it again.
        Localization::setTable(std::make_shared<StringTable>());
        bindNotificationMethods(methods, presenter, commands);
    }
    void TearDown() override { Localization::setTable(nullptr); }

    // Looks the method up by name, dispatches it and hands the call back, because a refusal is
    // read from the call's scriptException and not from the answer. An unknown name fails the test
    // but goes on with index 0.
    MethodCall call(const char* name, std::vector<Argument> arguments)
    {
        auto index = MethodTable::indexOf(name);
        EXPECT_TRUE(index) << name;
        MethodCall call(index.value_or(0), std::move(arguments));
        EXPECT_TRUE(methods.dispatch(call).isUndefined());
        return call;
    }

    static std::vector<Argument> strings(std::initializer_list<const char*> texts)
    {
        std::vector<Argument> arguments;
        for (auto* text : texts)
            arguments.emplace_back(std::string(text));
        return arguments;
    }

    FakeNotificationCentre centre;
    FakeTimers timers;
    NotificationPresenter presenter { centre, timers };
    RecordingNotificationResponseCommands commands;
    MethodDispatcher methods;
};

TEST_F(NotificationMethodsTest, EveryKindIsBoundUnderItsScriptName)
{
    for (auto& kind : NotificationKinds::all()) {
        SCOPED_TRACE(kind.scriptName);
        int before = centre.shownCount;
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str stays valid throughout the call.
        auto answered = call(std::string(kind.scriptName).c_str(), strings({ "a", "1", "2", "3" }));
        EXPECT_FALSE(answered.scriptException());
        EXPECT_EQ(centre.shownCount, before + 1);
        EXPECT_EQ(centre.lastShown.userInfo.at("accountName"), "a");
    }
}

TEST_F(NotificationMethodsTest, AMissingStringIsRefusedAndNothingIsShown)
{
    // Puts the missing string at each of the four positions in turn. The message counts from one,
    // so missing = 0 expects "argument 1 must be a string".
    for (size_t missing = 0; missing < 4; ++missing) {
        auto arguments = strings({ "a", "42", "Ann", "" });
        arguments[missing] = MethodCall::MissingString {};
        auto refused = call("displayIncomingChatNotification", std::move(arguments));
        ASSERT_TRUE(refused.scriptException());
        EXPECT_EQ(*refused.scriptException(),
            "displayIncomingChatNotification: argument " + std::to_string(missing + 1) + " must be a string");
    }
    EXPECT_EQ(centre.shownCount, 0);
    EXPECT_EQ(presenter.recordCount(), 0u);
}

TEST_F(NotificationMethodsTest, TheThreeRemovalsWithdrawWhatMatches)
{
    // The left field holds the identifiers still on screen afterwards, in ascending text order.
    struct Case {
        const char* name;
        std::vector<Argument> arguments;
        std::vector<std::string> left;
    };
    // Removing chat "42" takes it from both accounts but leaves visitor#42, as only chat
    // identifiers match. With account "a" added, chat#42 of "b" stays too. A missing account is
    // refused and removes nothing.
    const Case cases[] = {
        { "removeNotificationsForAccount", strings({ "a" }), { "IncomingChat/b/chat#42" } },
        { "removeNotificationsForChatObjectID", strings({ "42" }),
            { "IncomingChat/a/chat#7", "NewVisitor/a/visitor#42" } },
        { "removeNotificationsForAccountAndChat", strings({ "a", "42" }),
            { "IncomingChat/a/chat#7", "IncomingChat/b/chat#42", "NewVisitor/a/visitor#42" } },
        { "removeNotificationsForAccount", { MethodCall::MissingString {} },
            { "IncomingChat/a/chat#42", "IncomingChat/a/chat#7", "IncomingChat/b/chat#42",
                "NewVisitor/a/visitor#42" } },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one presenter, so each starts from an empty screen and shows the same
        // four notifications again.
        presenter.withdrawAllNotifications();
        call("displayIncomingChatNotification", strings({ "a", "42", "Ann", "" }));
        call("displayIncomingChatNotification", strings({ "a", "7", "Ann", "" }));
        call("displayIncomingChatNotification", strings({ "b", "42", "Bo", "" }));
        call("displayNewVisitorNotification", strings({ "a", "", "42", "Vic" }));

        auto answered = call(test.name, test.arguments);
        bool refused = std::holds_alternative<MethodCall::MissingString>(test.arguments[0]);
        EXPECT_EQ(answered.scriptException().has_value(), refused);

        std::vector<std::string> left;
        for (auto& notification : centre.onScreen)
            left.push_back(notification.identifier);
        // Sorting makes the comparison independent of the centre's own order. It is by text, so
        // "chat#42" comes before "chat#7".
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, test.left);
    }
    EXPECT_TRUE(commands.sent.empty());
}

} // namespace
