#include "desktop/NotifiedIdleTime.h"

#include "FakeIdleDesktop.h"
#include "RecordingPage.h"
#include "desktop/UserIdleRegistration.h"
#include "script/ScriptRunner.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int64_t minute = 60000;

// A compositor's idle notifications on the fake desktop: idle once the desktop has seen no input
// for the timeout, counted from the notification's creation or the last input, whichever is
// later; resumed at the next input, which starts the timeout again. Each event is one wake-up.
class FakeIdleNotifications final : public IdleNotifications {
public:
    explicit FakeIdleNotifications(FakeIdleDesktop& desktop)
        : m_desktop(desktop)
    {
    }

    std::unique_ptr<Notification> notifyAfter(
        int64_t timeoutMS, std::function<void()> idled, std::function<void()> resumed) override
    {
        ++made;
        timeouts.push_back(timeoutMS);
        return std::make_unique<Fake>(*this, timeoutMS, std::move(idled), std::move(resumed));
    }

    size_t made { 0 };
    size_t live { 0 };
    std::vector<int64_t> timeouts;

private:
    class Fake final : public Notification {
    public:
        Fake(
            FakeIdleNotifications& owner, int64_t timeoutMS, std::function<void()> idled, std::function<void()> resumed)
            : m_owner(owner)
            , m_timeoutMS(timeoutMS)
            , m_idled(std::move(idled))
            , m_resumed(std::move(resumed))
            , m_startMicroseconds(owner.m_desktop.nowMicroseconds())
        {
            ++m_owner.live;
            waitForIdleness();
        }
        ~Fake() override { --m_owner.live; }

    private:
        FakeIdleDesktop& desktop() { return m_owner.m_desktop; }
        void waitForIdleness()
        {
            // The desktop's watch counts from the last input; one made after it counts from its
            // creation, so a watch that fires early is followed by a timer for the rest.
            m_wait = desktop().watchIdle(m_timeoutMS, [this] {
                int64_t restMS = (m_startMicroseconds - desktop().nowMicroseconds()) / 1000 + m_timeoutMS;
                if (restMS <= 0)
                    return becomeIdle();
                m_rest = desktop().startRepeating(restMS, 0, [this] {
                    m_rest.reset();
                    std::optional<int64_t> idle;
                    desktop().queryIdleTime([&](std::optional<int64_t> answer) { idle = answer; });
                    if (idle && *idle >= m_timeoutMS)
                        becomeIdle();
                    else
                        waitForIdleness();
                });
            });
        }
        // The functions run last: either may destroy this notification.
        void becomeIdle()
        {
            m_wait = desktop().watchActive([this] {
                m_startMicroseconds = desktop().nowMicroseconds();
                waitForIdleness();
                auto resumed = m_resumed;
                resumed();
            });
            auto idled = m_idled;
            idled();
        }

        FakeIdleNotifications& m_owner;
        int64_t m_timeoutMS;
        std::function<void()> m_idled;
        std::function<void()> m_resumed;
        int64_t m_startMicroseconds;
        std::unique_ptr<IdleWatches::Watch> m_wait;
        std::unique_ptr<IdleClock::Timer> m_rest;
    };

    FakeIdleDesktop& m_desktop;
};

// One step at the fake time atMS: the page registers `value` minutes, input comes, the clock
// moves, or the idle time is asked (and must answer `value` ms).
struct Step {
    enum Kind { Register, Input, Advance, Query } kind;
    int64_t atMS;
    int64_t value = 0;
};

struct NotifiedCase {
    const char* name;
    int64_t lastInputMS; // at or before time 0
    std::vector<Step> steps;
    std::vector<Report> reports;
};

// The page hears what it would from a desktop that can be asked, at the threshold and at the
// input themselves; the idle time is the notification's timeout plus the time since "idled", 0
// before it. Only the past before the first notification is unknown: the protocol tells none.
const NotifiedCase s_cases[] = {
    { "IdleAtTheThresholdWithoutInput", 0,
        { { Step::Register, 0, 1 }, { Step::Query, 30000, 0 }, { Step::Advance, minute - 1 },
            { Step::Query, minute - 1, 0 }, { Step::Advance, 3 * minute }, { Step::Query, 3 * minute, 3 * minute } },
        { { 0, "active" }, { minute, "idle" } } },
    { "InputPostponesIdle", 0,
        { { Step::Register, 0, 5 }, { Step::Input, 2 * minute }, { Step::Input, 4 * minute + 30000 },
            { Step::Advance, 10 * minute } },
        { { 0, "active" }, { 9 * minute + 30000, "idle" } } },
    { "ReturnsReportedAtTheInputOnceEach", 0,
        { { Step::Register, 0, 1 }, { Step::Input, minute + 2300 }, { Step::Query, minute + 2300, 0 },
            { Step::Input, minute + 2400 }, { Step::Input, 4 * minute }, { Step::Advance, 6 * minute } },
        { { 0, "active" }, { minute, "idle" }, { minute + 2300, "active" }, { 2 * minute + 2400, "idle" },
            { 4 * minute, "active" }, { 5 * minute, "idle" } } },
    // A new notification counts from its creation: while nothing says the user left, the new
    // threshold runs from the registration.
    { "ReRegistrationWhileActiveCountsFromIt", 0,
        { { Step::Register, 0, 1 }, { Step::Register, 10000, 2 }, { Step::Advance, 3 * minute } },
        { { 0, "active" }, { 10000, "active" }, { 2 * minute + 10000, "idle" } } },
    // Away for three minutes, then a longer threshold: idle when it is reached from the last
    // input; after a return the whole threshold again.
    { "ReRegistrationWhileAwayKeepsTheTimeAway", 0,
        { { Step::Register, 0, 1 }, { Step::Advance, 3 * minute }, { Step::Register, 3 * minute, 5 },
            { Step::Query, 4 * minute, 4 * minute }, { Step::Advance, 5 * minute },
            { Step::Query, 5 * minute + 10, 5 * minute + 10 }, { Step::Input, 6 * minute },
            { Step::Advance, 12 * minute } },
        { { 0, "active" }, { minute, "idle" }, { 3 * minute, "active" }, { 5 * minute, "idle" },
            { 6 * minute, "active" }, { 11 * minute, "idle" } } },
    // Input after the head start, before the new notification turns idle: it says nothing, but
    // the notification that was idle resumes, and the whole threshold runs from the input.
    { "InputAfterAHeadStartVoidsIt", 0,
        { { Step::Register, 0, 1 }, { Step::Register, 3 * minute, 5 }, { Step::Input, 3 * minute + 30000 },
            { Step::Query, 4 * minute, 0 }, { Step::Advance, 10 * minute } },
        { { 0, "active" }, { minute, "idle" }, { 3 * minute, "active" }, { 8 * minute + 30000, "idle" } } },
    { "ReRegistrationWhileAwayToAShorterThreshold", 0,
        { { Step::Register, 0, 5 }, { Step::Register, 7 * minute, 1 }, { Step::Input, 8 * minute },
            { Step::Advance, 10 * minute } },
        { { 0, "active" }, { 5 * minute, "idle" }, { 7 * minute, "idle" }, { 8 * minute, "active" },
            { 9 * minute, "idle" } } },
    { "AwayBeforeTheFirstRegistrationIsUnknown", -10 * minute,
        { { Step::Register, 0, 1 }, { Step::Advance, 2 * minute } }, { { 0, "active" }, { minute, "idle" } } },
    // Beyond the protocol's longest timeout (about 49 days) a timer waits for the rest.
    { "LargestMinutesWaitPastTheLongestTimeout", 0,
        { { Step::Register, 0, std::numeric_limits<int32_t>::max() }, { Step::Advance, 365LL * 24 * 60 * minute },
            { Step::Query, 365LL * 24 * 60 * minute, 365LL * 24 * 60 * minute } },
        { { 0, "active" } } },
    { "ThresholdBeyondTheLongestTimeoutIsReached", 0,
        { { Step::Register, 0, 60 * 24 * 60 }, { Step::Advance, 61LL * 24 * 60 * minute },
            { Step::Input, 61LL * 24 * 60 * minute }, { Step::Advance, 62LL * 24 * 60 * minute } },
        { { 0, "active" }, { 60LL * 24 * 60 * minute, "idle" }, { 61LL * 24 * 60 * minute, "active" } } },
};

void PrintTo(const NotifiedCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotifiedIdleDetection : public testing::TestWithParam<NotifiedCase> { };

TEST_P(NotifiedIdleDetection, ReportsAsTheNotificationsSay)
{
    const NotifiedCase& c = GetParam();
    FakeIdleDesktop desktop;
    desktop.inputAt(c.lastInputMS);
    FakeIdleNotifications notifications(desktop);
    NotifiedIdleTime idleTime(desktop, notifications);
    RecordingPage page(desktop);
    UserIdleRegistration registration({ desktop, idleTime }, page);
    for (const Step& step : c.steps) {
        desktop.advanceTo(step.atMS);
        switch (step.kind) {
        case Step::Register:
            registration.registerUserIdleOrActiveSettings(static_cast<int32_t>(step.value));
            break;
        case Step::Input:
            desktop.inputNow();
            break;
        case Step::Advance:
            break;
        case Step::Query: {
            std::optional<int64_t> answer;
            idleTime.queryIdleTime([&](std::optional<int64_t> idle) { answer = idle; });
            EXPECT_EQ(answer, step.value) << "asked at " << step.atMS;
            break;
        }
        }
    }
    EXPECT_EQ(page.reports, c.reports);
    ASSERT_TRUE(registration.idleNotifier());
    EXPECT_TRUE(registration.idleNotifier()->isUsingSourceWatch());
    EXPECT_EQ(notifications.live, 1u) << "one notification, at the threshold";
}

INSTANTIATE_TEST_SUITE_P(Table, NotifiedIdleDetection, testing::ValuesIn(s_cases),
    [](const auto& info) { return std::string(info.param.name); });

// While the user works nothing wakes the loop; while away only "idled" and "resumed" do.
TEST(NotifiedIdleTime, OnlyTheNotificationsWakeTheLoop)
{
    FakeIdleDesktop desktop;
    FakeIdleNotifications notifications(desktop);
    NotifiedIdleTime idleTime(desktop, notifications);
    RecordingPage page(desktop);
    UserIdleRegistration registration({ desktop, idleTime }, page);
    registration.registerUserIdleOrActiveSettings(1);
    for (int64_t t = 0; t <= 3 * minute; t += 700) {
        desktop.advanceTo(t);
        desktop.inputNow();
    }
    EXPECT_EQ(desktop.wakeUps(), 0u) << "three minutes of input";
    desktop.advanceTo(20 * minute);
    desktop.inputNow();
    desktop.advanceTo(20 * minute + 10);
    EXPECT_EQ(desktop.wakeUps(), 2u) << "idled, resumed";
    EXPECT_EQ(desktop.runningTimers(), 0u);
    EXPECT_EQ(notifications.made, 1u) << "the threshold's notification is kept";
    ASSERT_EQ(page.reports.size(), 3u);
    EXPECT_EQ(page.reports.back(), (Report { 20 * minute, "active" }));
}

// An active watch while no notification is idle waits for the next input through one without
// a timeout, made for it and ended once it fired.
TEST(NotifiedIdleTime, ActiveWatchWithoutIdlenessWaitsForTheNextInput)
{
    FakeIdleDesktop desktop;
    FakeIdleNotifications notifications(desktop);
    NotifiedIdleTime idleTime(desktop, notifications);
    int fired = 0;
    auto watch = idleTime.watchActive([&] { ++fired; });
    EXPECT_EQ(notifications.timeouts, std::vector<int64_t> { 0 });
    desktop.advanceTo(5000);
    EXPECT_EQ(fired, 0);
    desktop.inputNow();
    desktop.advanceTo(5001);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(notifications.live, 0u) << "the notification went with the watch's firing";
    desktop.inputNow();
    desktop.advanceTo(9000);
    EXPECT_EQ(fired, 1) << "once";
}

// An idle watch fires when its threshold's notification turns idle, even after another
// notification (the one an active watch made) turned idle first and vouched for less.
TEST(NotifiedIdleTime, AnIdleWatchFiresAtItsThresholdWhateverTurnedIdleBefore)
{
    FakeIdleDesktop desktop;
    FakeIdleNotifications notifications(desktop);
    NotifiedIdleTime idleTime(desktop, notifications);
    int64_t firedAt = -1;
    auto idle = idleTime.watchIdle(minute, [&] { firedAt = desktop.nowMS(); });
    desktop.advanceTo(10000);
    desktop.inputNow();
    desktop.advanceTo(30000);
    auto active = idleTime.watchActive([] {});
    desktop.advanceTo(3 * minute);
    EXPECT_EQ(firedAt, 10000 + minute);
}

// Handles end their watches: a removed idle watch never fires, and one already due to fire soon
// does not either.
TEST(NotifiedIdleTime, RemovedWatchesNeverFire)
{
    FakeIdleDesktop desktop;
    FakeIdleNotifications notifications(desktop);
    NotifiedIdleTime idleTime(desktop, notifications);
    int fired = 0;
    auto first = idleTime.watchIdle(minute, [&] { ++fired; });
    first.reset();
    desktop.advanceTo(2 * minute);
    EXPECT_EQ(fired, 0);
    auto soon = idleTime.watchIdle(minute, [&] { ++fired; });
    EXPECT_EQ(fired, 0) << "not before the call returns";
    soon.reset();
    desktop.advanceTo(3 * minute);
    EXPECT_EQ(fired, 0);
    auto kept = idleTime.watchIdle(minute, [&] { ++fired; });
    desktop.advanceTo(3 * minute + 1);
    EXPECT_EQ(fired, 1) << "known idle past the threshold: soon";
}

} // namespace
