// The registry and its dispatch against a notification service in memory and a clock that moves
// only when told.
#include "notify/NotificationPresenter.h"

#include "FakeNotificationCentre.h"
#include "FakeTimers.h"
#include "notify/NotificationSounds.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Style = Notification::Style;

// Each handler adds one line to ran, so a test reads from it which handler ran, for which
// notification, how often and in what order.
class PresenterTest : public testing::Test {
protected:
    // Handlers that write "<kind>:<label>" into the run log.
    NotificationHandlers handlers(const std::string& label)
    {
        // The outer call fixes the kind and the returned lambda does the logging. The label is
        // copied but the log is reached through this, so the handlers must not outlive the
        // fixture.
        auto recorder = [this, label](const char* kind) {
            return [this, label, kind](const Notification& notification) {
                EXPECT_FALSE(notification.identifier.empty());
                ran.push_back(std::string(kind) + ":" + label);
            };
        };
        // Filled by position: action, close, click. Swapping two of them would make the log name
        // the wrong handler.
        return { recorder("action"), recorder("close"), recorder("click") };
    }

    // The default user information names account "a" and chat "42", so a removal for account "a"
    // matches what is raised here.
    void show(const std::string& identifier, Style style, const std::string& label,
        NotificationUserInfo userInfo = { { "accountName", "a" }, { "chatObjectID", "42" } })
    {
        Notification notification;
        notification.title = "title " + label;
        notification.identifier = identifier;
        notification.style = style;
        notification.userInfo = std::move(userInfo);
        presenter.displayGenericNotificationWithTitle(std::move(notification), handlers(label));
    }

    // The presenter is built from the two fakes, so they are declared before it and destroyed
    // after it.
    FakeNotificationCentre centre;
    FakeTimers timers;
    NotificationPresenter presenter { centre, timers };
    std::vector<std::string> ran;
};

// respond is handed the service and clock of its own round, and expected is the complete log
// afterwards; an empty one means that the notification is still waiting.
struct DispatchCase {
    const char* name;
    Style style;
    std::function<void(FakeNotificationCentre&, FakeTimers&)> respond;
    std::vector<std::string> expected;
};

// The action button and a click on the body have handlers of their own. The other button, the
// remaining activation types, a close by the service and the end of a banner's time run the close
// handler.
TEST_F(PresenterTest, EachResponseRunsOneHandlerOnce)
{
    const std::string id = "IncomingChat/a/chat#42";
    const DispatchCase cases[] = {
        { "action button", Style::Alert, [&](auto& c, auto&) { c.activate(id, ActivationType::ActionButtonClicked); },
            { "action:first" } },
        { "click on the body", Style::Alert, [&](auto& c, auto&) { c.activate(id, ActivationType::ContentsClicked); },
            { "click:first" } },
        { "other button", Style::Alert, [&](auto& c, auto&) { c.pressOtherButton(id); }, { "close:first" } },
        { "activation type 3", Style::Alert, [&](auto& c, auto&) { c.activate(id, ActivationType::Replied); },
            { "close:first" } },
        { "activation type 4", Style::Alert,
            [&](auto& c, auto&) { c.activate(id, ActivationType::AdditionalActionClicked); }, { "close:first" } },
        { "activation type none", Style::Alert, [&](auto& c, auto&) { c.activate(id, ActivationType::None); },
            { "close:first" } },
        { "closed by the service", Style::Alert, [&](auto& c, auto&) { c.closeByService(id); }, { "close:first" } },
        { "banner left alone", Style::Banner, [&](auto&, auto& t) { t.advance(5s); }, { "close:first" } },
        { "banner clicked before its withdrawal", Style::Banner,
            [&](auto& c, auto& t) {
                // Answered after two of the banner's five seconds. The further ten pass its time
                // limit, and the close handler must not run on top of the click.
                t.advance(2s);
                c.activate(id, ActivationType::ContentsClicked);
                t.advance(10s);
            },
            { "click:first" } },
        { "alert left alone", Style::Alert, [&](auto&, auto& t) { t.advance(3600s); }, {} },
        { "action, then the service's own close", Style::Alert,
            [&](auto& c, auto&) {
                // The first answer uses up the record, so the close reported afterwards finds
                // nothing to run.
                c.activate(id, ActivationType::ActionButtonClicked);
                c.closeByService(id);
            },
            { "action:first" } },
        { "two clicks", Style::Alert,
            [&](auto& c, auto&) {
                // The second response is of another type, which shows that the record is gone, not
                // merely one of its handlers.
                c.activate(id, ActivationType::ContentsClicked);
                c.activate(id, ActivationType::ActionButtonClicked);
            },
            { "click:first" } },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        // These hide the fixture's members of the same names, so each case starts clean. The log
        // is still the fixture's, which is why it is cleared below.
        FakeNotificationCentre centre;
        FakeTimers timers;
        NotificationPresenter presenter(centre, timers);
        ran.clear();
        Notification notification;
        notification.identifier = id;
        notification.style = test.style;
        presenter.displayGenericNotificationWithTitle(notification, handlers("first"));
        ASSERT_TRUE(centre.isOnScreen(id));

        test.respond(centre, timers);
        // Gives a timer left behind the chance to run before the log is compared.
        timers.advance(10s);

        EXPECT_EQ(ran, test.expected);
        // Record, screen and delivered list must agree: after an answer the notification is gone
        // from all three, and in the one case without an answer, the alert left alone, it is still
        // in them.
        bool handled = !test.expected.empty();
        EXPECT_EQ(presenter.recordForIdentifier(id) == nullptr, handled);
        EXPECT_EQ(centre.isOnScreen(id), !handled);
        EXPECT_EQ(presenter.deliveredNotifications().empty(), handled);
    }
}

TEST_F(PresenterTest, TheActivationIsRecordedBeforeTheNotificationIsWithdrawn)
{
    show("id", Style::Alert, "first");
    centre.activate("id", ActivationType::ActionButtonClicked);
    // The host takes the notification down itself after an answer, and does so once.
    EXPECT_THAT(centre.withdrawn, ElementsAre("id"));
    EXPECT_THAT(ran, ElementsAre("action:first"));
}

// The banner's timer falls due at 5 s. The alert takes over the identifier at 3 s, and two seconds
// later that timer closes it, although an alert has no time limit of its own. The close handler
// that runs is the second one's.
TEST_F(PresenterTest, ReplacementUnderOneIdentifierRunsOnlyTheSecondHandlersOnce)
{
    show("id", Style::Banner, "first");
    timers.advance(3s);
    show("id", Style::Alert, "second");
    EXPECT_EQ(centre.onScreen.size(), 1u);
    EXPECT_EQ(centre.lastShown.title, "title second");
    EXPECT_EQ(presenter.deliveredNotifications().size(), 1u);

    // The first one's withdrawal, still pending, takes the second away too.
    timers.advance(2s);
    EXPECT_THAT(ran, ElementsAre("close:second"));
    EXPECT_FALSE(centre.isOnScreen("id"));
    // Neither more time nor a late click may run anything further, since the record went with the
    // close.
    timers.advance(10s);
    centre.activate("id", ActivationType::ActionButtonClicked);
    EXPECT_THAT(ran, ElementsAre("close:second"));
}

// With two alerts no timer is involved, so this shows the replacement by itself: the click reaches
// the second set of handlers and the first set never runs.
TEST_F(PresenterTest, ReplacedRecordIsAnsweredByTheNewHandlers)
{
    show("id", Style::Alert, "first");
    show("id", Style::Alert, "second");
    centre.activate("id", ActivationType::ContentsClicked);
    EXPECT_THAT(ran, ElementsAre("click:second"));
}

struct RemovalCase {
    const char* name;
    std::function<void(NotificationPresenter&)> remove;
    // Must be written in sorted order, because the identifiers found on screen are sorted before
    // the comparison.
    std::vector<std::string> left;
};

// Removal by the host is not an answer, so no close handler runs. Given both account and chat, a
// notification must match the two together; with the chat alone, "42" takes it from both accounts
// and leaves "chat a/7" and the visitors. Comparison is exact, so "A" does not match account "a".
TEST_F(PresenterTest, RemovalWithdrawsWhatMatchesAndRunsNoHandler)
{
    const RemovalCase cases[] = {
        { "account", [](auto& p) { p.removeNotificationsForAccount("a"); }, { "chat b/42", "visitor b" } },
        { "chat of every account", [](auto& p) { p.removeNotificationsForChatObjectID("42"); },
            { "chat a/7", "visitor a", "visitor b" } },
        { "account and chat", [](auto& p) { p.removeNotificationsForAccount("a", "42"); },
            { "chat a/7", "chat b/42", "visitor a", "visitor b" } },
        { "right account, other chat", [](auto& p) { p.removeNotificationsForAccount("a", "99"); },
            { "chat a/42", "chat a/7", "chat b/42", "visitor a", "visitor b" } },
        { "case matters", [](auto& p) { p.removeNotificationsForAccount("A"); },
            { "chat a/42", "chat a/7", "chat b/42", "visitor a", "visitor b" } },
        { "everything", [](auto& p) { p.withdrawAllNotifications(); }, {} },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        FakeNotificationCentre centre;
        FakeTimers timers;
        NotificationPresenter presenter(centre, timers);
        ran.clear();
        auto raise = [&](const std::string& id, NotificationUserInfo userInfo) {
            Notification notification;
            notification.identifier = id;
            notification.style = Style::Alert;
            notification.userInfo = std::move(userInfo);
            presenter.displayGenericNotificationWithTitle(notification, handlers(id));
        };
        raise("chat a/42", { { "accountName", "a" }, { "chatObjectID", "42" } });
        raise("chat a/7", { { "accountName", "a" }, { "chatObjectID", "7" } });
        raise("chat b/42", { { "accountName", "b" }, { "chatObjectID", "42" } });
        // The visitors carry the same "42" under another key, so a removal by chat that compared
        // values without looking at the key would take them too.
        raise("visitor a", { { "accountName", "a" }, { "visitorID", "42" } });
        raise("visitor b", { { "accountName", "b" }, { "visitorID", "42" } });

        test.remove(presenter);

        EXPECT_THAT(ran, IsEmpty());
        std::vector<std::string> left;
        for (auto& notification : centre.onScreen)
            left.push_back(notification.identifier);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, test.left);
        // The registry must shrink along with the screen; a record left behind could still answer
        // later.
        EXPECT_EQ(presenter.recordCount(), test.left.size());
        // What was withdrawn answers nothing later either.
        auto withdrawn = centre.withdrawn;
        // Loops over a copy, because activating an identifier without a record makes the presenter
        // withdraw it again, which appends to centre.withdrawn during the loop.
        for (auto& id : withdrawn)
            centre.activate(id, ActivationType::ActionButtonClicked);
        EXPECT_THAT(ran, IsEmpty());
    }
}

// An activation or the other button for an unknown identifier still leads to a withdrawal, so that
// a leftover does not stay on screen. After a close by the service there is nothing left to
// withdraw.
TEST_F(PresenterTest, ANotificationWithoutARecordIsWithdrawnAndRunsNothing)
{
    centre.activate("Stale/earlier/run", ActivationType::ActionButtonClicked);
    centre.pressOtherButton("Stale/other");
    centre.closeByService("Stale/closed");
    EXPECT_THAT(centre.withdrawn, ElementsAre("Stale/earlier/run", "Stale/other"));
    EXPECT_THAT(ran, IsEmpty());
}

// Only the click handler is set, so when the banner's time runs out there is no close handler to
// call. The record must be dropped all the same.
TEST_F(PresenterTest, ARecordWithoutTheChosenHandlerDoesNothing)
{
    Notification notification;
    notification.identifier = "id";
    notification.style = Style::Banner;
    NotificationHandlers onlyClick;
    onlyClick.clickHandler = [&](const Notification&) { ran.push_back("click"); };
    presenter.displayGenericNotificationWithTitle(notification, onlyClick);
    timers.advance(5s);
    EXPECT_THAT(ran, IsEmpty());
    EXPECT_EQ(presenter.recordCount(), 0u);
}

// With show refused, both records count as scheduled rather than delivered. The banner's time
// still runs and its close handler is called after five seconds, while the alert stays until it is
// removed by account, which runs nothing.
TEST_F(PresenterTest, WithoutTheServiceTheHostStillWithdrawsAndHandles)
{
    centre.reachable = false;
    show("banner", Style::Banner, "banner");
    show("alert", Style::Alert, "alert");
    EXPECT_EQ(presenter.scheduledNotifications().size(), 2u);
    EXPECT_TRUE(presenter.deliveredNotifications().empty());

    timers.advance(5s);
    EXPECT_THAT(ran, ElementsAre("close:banner"));
    presenter.removeNotificationsForAccount("a");
    EXPECT_THAT(ran, ElementsAre("close:banner"));
    EXPECT_TRUE(presenter.scheduledNotifications().empty());
    // Nothing was on screen, so nothing was taken off it.
    EXPECT_THAT(centre.withdrawn, IsEmpty());
}

// The three differ at the start: the first and third are delivered, and the second, raised while
// the service was out of reach, is only scheduled.
TEST_F(PresenterTest, AfterAServiceChangeWhatIsPendingIsShownAgainAndNoHandlerRuns)
{
    show("first", Style::Alert, "first");
    centre.reachable = false;
    show("second", Style::Alert, "second");
    centre.reachable = true;
    show("third", Style::Banner, "third");

    // The service goes away: everything waits for the next one.
    centre.changeService(false);
    // The old service's screen is gone and the new attempt to show fails, so the two delivered
    // ones go back to waiting beside the second.
    EXPECT_EQ(presenter.scheduledNotifications().size(), 3u);
    EXPECT_TRUE(presenter.deliveredNotifications().empty());

    centre.changeService(true);
    std::vector<std::string> shown;
    for (auto& notification : centre.onScreen)
        shown.push_back(notification.identifier);
    // Shown again in the order in which they were first raised, including the one that had never
    // been on screen.
    EXPECT_THAT(shown, ElementsAre("first", "second", "third"));
    EXPECT_TRUE(presenter.scheduledNotifications().empty());
    EXPECT_EQ(presenter.deliveredNotifications().size(), 3u);
    EXPECT_THAT(ran, IsEmpty());

    // The second one's handlers were kept through both changes and still answer.
    centre.activate("second", ActivationType::ActionButtonClicked);
    EXPECT_THAT(ran, ElementsAre("action:second"));
}

// Only the banner has a timer. The count covers live tasks alone, so zero means its handle was
// released and the close handler can't run later.
TEST_F(PresenterTest, WithdrawingEverythingCancelsPendingWithdrawals)
{
    show("one", Style::Banner, "one");
    show("two", Style::Alert, "two");
    presenter.withdrawAllNotifications();
    EXPECT_EQ(timers.pendingCount(), 0u);
    EXPECT_TRUE(centre.onScreen.empty());
    EXPECT_THAT(ran, IsEmpty());
}

// Knows a file for each name but "missing", and logs what the host is asked to play instead of
// playing it.
class RecordingSounds final : public NotificationSounds {
public:
    std::optional<std::string> fileForSound(const std::string& name) override
    {
        if (name == "missing")
            return std::nullopt;
        // An empty name would give "/sounds/.wav", so the cases that expect no file for an empty
        // name fail if the presenter looks it up and passes the result on.
        return "/sounds/" + name + ".wav";
    }
    void playNotificationSound(const std::string& name) override { played.push_back(name); }
    std::vector<std::string> played;
};

// Exactly one side is in charge of the sound. A service that can play gets the file with the
// notification and the host stays silent, even if no file was found; otherwise the host plays by
// name and no file is passed along. An empty name is silent on both sides.
TEST(NotificationPresenterSound, TheServicePlaysItWhenItCanAndTheHostOtherwise)
{
    struct Case {
        bool serviceSound;
        const char* name;
        const char* hintedFile;
        std::vector<std::string> playedByHost;
    };
    const Case cases[] = {
        { true, "Ping", "/sounds/Ping.wav", {} },
        { true, "missing", "", {} },
        { false, "Ping", "", { "Ping" } },
        { false, "", "", {} },
        { true, "", "", {} },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(std::string(test.name) + (test.serviceSound ? " by the service" : " by the host"));
        FakeNotificationCentre centre;
        // Set before the presenter is built, so the value holds whenever the presenter asks for
        // it.
        centre.capabilitiesOffered.sound = test.serviceSound;
        FakeTimers timers;
        RecordingSounds sounds;
        NotificationPresenter presenter(centre, timers, &sounds);
        Notification notification;
        notification.identifier = "id";
        notification.soundName = test.name;
        presenter.displayGenericNotificationWithTitle(notification, {});
        EXPECT_EQ(centre.lastShown.soundFile, test.hintedFile);
        EXPECT_EQ(sounds.played, test.playedByHost);
    }
}

} // namespace
