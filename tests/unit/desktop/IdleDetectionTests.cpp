#include "desktop/UserIdleRegistration.h"

#include "CapturedLog.h"
#include "FakeIdleDesktop.h"
#include "RecordingPage.h"
#include "desktop/IdleScriptMethods.h"
#include "desktop/UserActiveNotifier.h"
#include "desktop/UserIdleNotifier.h"
#include "script/MethodDispatcher.h"
#include "script/ScriptRunner.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// One step of a case, at the fake time `atMS`.
struct Step {
    enum Kind { Register, Input, InputDuringNextEvaluation, QueriesFail, QueriesAnswer, Advance } kind;
    int64_t atMS;
    int32_t minutes = 0;
};

enum class Watching { ForIdleness, ForInput };

struct IdleCase {
    const char* name;
    int64_t lastInputMS; // at or before time 0
    std::vector<Step> steps;
    std::vector<Report> reports;
    Watching watchingAtEnd;
};

constexpr int64_t minute = 60000;

// Idle is reported 1 ms after the threshold is reached (the idle time is whole milliseconds,
// and idle means more than the threshold); a return at the next poll of the active monitor,
// which polls once a second from the idle report on.
const IdleCase s_cases[] = {
    { "ThresholdZeroIsOneMinute", 0, { { Step::Register, 0, 0 }, { Step::Advance, 3 * minute } },
        { { 0, "active" }, { minute + 1, "idle" } }, Watching::ForInput },
    { "NegativeThresholdIsOneMinute", 0, { { Step::Register, 0, -3 }, { Step::Advance, 3 * minute } },
        { { 0, "active" }, { minute + 1, "idle" } }, Watching::ForInput },
    { "InputPostponesIdle", 0,
        { { Step::Register, 0, 5 }, { Step::Input, 2 * minute }, { Step::Input, 4 * minute + 30000 },
            { Step::Advance, 10 * minute } },
        { { 0, "active" }, { 9 * minute + 30000 + 1, "idle" } }, Watching::ForInput },
    { "IdleAtRegistrationReportsIdleAtOnce", -10 * minute, { { Step::Register, 0, 5 }, { Step::Advance, 10000 } },
        { { 0, "idle" } }, Watching::ForInput },
    { "ReturnReportedAtTheNextPoll", 0,
        { { Step::Register, 0, 1 }, { Step::Advance, minute + 500 }, { Step::Input, minute + 2300 },
            { Step::Advance, minute + 5000 } },
        { { 0, "active" }, { minute + 1, "idle" }, { minute + 3001, "active" } }, Watching::ForIdleness },
    { "ReRegistrationReplacesTheOldNotifier", 0,
        { { Step::Register, 0, 1 }, { Step::Register, 10000, 2 }, { Step::Advance, 2 * minute + 1000 } },
        { { 0, "active" }, { 10000, "active" }, { 2 * minute + 1, "idle" } }, Watching::ForInput },
    { "ReRegistrationWhileIdle", -10 * minute, { { Step::Register, 0, 1 }, { Step::Register, 5000, 20 } },
        { { 0, "idle" }, { 5000, "active" } }, Watching::ForIdleness },
    { "InputJustBeforeTheEvaluationReportsActiveAgain", 0,
        { { Step::Register, 0, 1 }, { Step::InputDuringNextEvaluation, minute }, { Step::Advance, 3 * minute } },
        { { 0, "active" }, { minute + 1, "active" }, { 2 * minute + 2, "idle" } }, Watching::ForInput },
    // A failed idle-time query is no input and no idleness: the page hears nothing until a
    // query answers again (the monitors retry once a second).
    { "AFailedQueryWhileAwayIsNoInput", 0,
        { { Step::Register, 0, 1 }, { Step::QueriesFail, minute + 500 }, { Step::QueriesAnswer, 5 * minute },
            { Step::Advance, 5 * minute + 5000 } },
        { { 0, "active" }, { minute + 1, "idle" } }, Watching::ForInput },
    { "AFailedQueryAtTheThresholdWaitsForAnAnswer", 0,
        { { Step::Register, 0, 1 }, { Step::QueriesFail, 30000 }, { Step::QueriesAnswer, 3 * minute },
            { Step::Advance, 3 * minute + 5000 } },
        { { 0, "active" }, { 3 * minute + 1, "idle" } }, Watching::ForInput },
    { "FailingQueriesAtRegistrationReportNothingUntilIdle", 0,
        { { Step::QueriesFail, 0 }, { Step::Register, 0, 1 }, { Step::QueriesAnswer, 30000 },
            { Step::Advance, 2 * minute } },
        { { minute + 1, "idle" } }, Watching::ForInput },
    { "LargestMinutesDoNotWrap", 0,
        { { Step::Register, 0, std::numeric_limits<int32_t>::max() }, { Step::Advance, 365LL * 24 * 60 * minute } },
        { { 0, "active" } }, Watching::ForIdleness },
};

enum class Source { Polled, Watched };

struct Outcome {
    std::vector<Report> reports;
    bool watchingForInput;
    bool watchingForIdleness;
    bool usingSourceWatch;
    size_t waits; // timers and watches live at the end
};

// Runs a case's steps against a desktop that is only asked (Polled) or that also offers watches.
Outcome runCase(const IdleCase& c, Source source)
{
    FakeIdleDesktop desktop;
    if (source == Source::Watched)
        desktop.offerWatches();
    desktop.inputAt(c.lastInputMS);
    RecordingPage page(desktop);
    UserIdleRegistration registration(desktop.environment(), page);

    for (const Step& step : c.steps) {
        // Set up before the clock moves: a watch fires at the threshold itself.
        if (step.kind == Step::InputDuringNextEvaluation)
            desktop.inputAfterReads(source == Source::Polled ? 2 : 1);
        desktop.advanceTo(step.atMS);
        switch (step.kind) {
        case Step::Register: {
            size_t before = page.reports.size();
            registration.registerUserIdleOrActiveSettings(step.minutes);
            EXPECT_EQ(page.reports.size(), before + (desktop.queriesFail() ? 0 : 1))
                << "the state is reported before the call returns, when it is known";
            break;
        }
        case Step::QueriesFail:
            desktop.setQueriesFail(true);
            break;
        case Step::QueriesAnswer:
            desktop.setQueriesFail(false);
            break;
        case Step::Input:
            desktop.inputNow();
            break;
        case Step::InputDuringNextEvaluation:
            // Polled, the idle monitor's read is the first and the evaluation's the second; a
            // watch reads nothing before the evaluation. Set up above.
            break;
        case Step::Advance:
            break;
        }
    }
    const UserActiveOrIdleNotifier* notifier = registration.idleNotifier();
    EXPECT_TRUE(notifier);
    if (!notifier)
        return { page.reports, false, false, false, 0 };
    return { page.reports, notifier->isWatchingForInput(), notifier->isWatchingForIdleness(),
        notifier->isUsingSourceWatch(), desktop.runningTimers() + desktop.liveWatches() };
}

class IdleDetection : public testing::TestWithParam<IdleCase> { };

TEST_P(IdleDetection, ReportsAsTheStateTableSays)
{
    const IdleCase& c = GetParam();
    Outcome outcome = runCase(c, Source::Polled);
    EXPECT_EQ(outcome.reports, c.reports);
    ASSERT_EQ(outcome.waits, 1u) << "one registration, one timer";
    EXPECT_FALSE(outcome.usingSourceWatch);
    EXPECT_EQ(outcome.watchingForInput, c.watchingAtEnd == Watching::ForInput);
    EXPECT_EQ(outcome.watchingForIdleness, c.watchingAtEnd == Watching::ForIdleness);
}

// The page hears the same commands in the same order from a source with watches as from one
// that is polled; a watch only wakes the evaluation sooner (at the threshold itself, at the
// input itself), never later.
TEST_P(IdleDetection, WatchesReportWhatPollingReports)
{
    const IdleCase& c = GetParam();
    Outcome outcome = runCase(c, Source::Watched);
    ASSERT_EQ(outcome.reports.size(), c.reports.size()) << testing::PrintToString(outcome.reports);
    // After a failed query the retries run a second apart, in phase with the failure.
    for (size_t i = 0; i < c.reports.size(); ++i) {
        EXPECT_EQ(outcome.reports[i].entry, c.reports[i].entry) << "report " << i;
        EXPECT_LE(outcome.reports[i].atMS, c.reports[i].atMS + 1000) << "report " << i;
    }
    ASSERT_EQ(outcome.waits, 1u) << "one registration, one watch";
    EXPECT_TRUE(outcome.usingSourceWatch);
    EXPECT_EQ(outcome.watchingForInput, c.watchingAtEnd == Watching::ForInput);
    EXPECT_EQ(outcome.watchingForIdleness, c.watchingAtEnd == Watching::ForIdleness);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdleDetection, testing::ValuesIn(s_cases), [](const auto& info) { return std::string(info.param.name); });

TEST(IdleDetection, ThresholdOfTheLargestMinutesIsArmedWhole)
{
    EXPECT_EQ(UserIdleRegistration::idleThresholdMilliseconds(std::numeric_limits<int32_t>::max()), 128849018820000);
    EXPECT_EQ(UserIdleRegistration::idleThresholdMilliseconds(std::numeric_limits<int32_t>::min()), minute);
    FakeIdleDesktop desktop;
    RecordingPage page(desktop);
    UserIdleRegistration registration(desktop.environment(), page);
    registration.registerUserIdleOrActiveSettings(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(desktop.onlyTimerDueMS(), 128849018820000 + 1);
}

// While the user works the only wake-up is the threshold's timer (about one a threshold);
// while they are away the active monitor polls once a second.
TEST(IdleDetection, NoPollingWhileActiveOnePollASecondWhileIdle)
{
    FakeIdleDesktop desktop;
    RecordingPage page(desktop);
    UserIdleRegistration registration(desktop.environment(), page);
    registration.registerUserIdleOrActiveSettings(1);
    for (int64_t t = 0; t <= 3 * minute; t += 700) {
        desktop.advanceTo(t);
        desktop.inputNow();
    }
    EXPECT_LE(desktop.wakeUps(), 3u) << "three minutes of input";
    desktop.advanceTo(4 * minute + 1000);
    ASSERT_EQ(page.reports.back().entry, "idle");
    size_t before = desktop.wakeUps();
    desktop.advanceTo(5 * minute + 1000);
    EXPECT_EQ(desktop.wakeUps() - before, 60u) << "one idle minute";
}

TEST(IdleDetection, BindingTakesMinutesAsA32BitNumber)
{
    FakeIdleDesktop desktop;
    RecordingPage page(desktop);
    UserIdleRegistration registration(desktop.environment(), page);
    MethodDispatcher methods;
    bindIdleMethods(methods, registration);
    size_t row = *MethodTable::indexOf("registerUserIdleOrActiveSettings");
    struct Minutes {
        double page;
        int64_t thresholdMS;
    } cases[] = { { 5, 5 * minute }, { 2.9, 2 * minute }, { 0, minute }, { -3, minute },
        { 1e12, int64_t(std::numeric_limits<int32_t>::max()) * minute }, { -1e12, minute } };
    for (auto& c : cases) {
        MethodCall call(row, { MethodCall::Argument(c.page) });
        Value answer = methods.dispatch(call);
        EXPECT_FALSE(call.scriptException()) << c.page;
        EXPECT_TRUE(answer.isUndefined()) << c.page;
        ASSERT_TRUE(registration.idleNotifier());
        EXPECT_EQ(registration.idleNotifier()->idleAfterMilliseconds(), c.thresholdMS) << c.page;
    }
    EXPECT_EQ(page.reports.size(), std::size(cases));
    EXPECT_EQ(desktop.runningTimers(), 1u);
}

// Several returns with watches: one "active" for each, at the input, and nothing wakes the loop
// in between but the watches themselves.
TEST(IdleDetection, WatchedReturnsReportActiveOnceEach)
{
    FakeIdleDesktop desktop;
    desktop.offerWatches();
    RecordingPage page(desktop);
    UserIdleRegistration registration(desktop.environment(), page);
    registration.registerUserIdleOrActiveSettings(1);
    std::vector<Report> expected { { 0, "active" } };
    int64_t lastInput = 0;
    for (int64_t away : { 5 * minute, int64_t(90000), int64_t(61000) }) {
        int64_t back = lastInput + away;
        desktop.advanceTo(back - 1);
        // Input twice in a row and a burst of it: still one return.
        desktop.inputNow();
        desktop.advanceTo(back);
        desktop.inputNow();
        desktop.advanceTo(back + 300);
        desktop.inputNow();
        expected.push_back({ lastInput + minute, "idle" });
        expected.push_back({ back - 1, "active" });
        lastInput = back + 300;
        desktop.advanceTo(lastInput + 10);
    }
    EXPECT_EQ(page.reports, expected);
    EXPECT_EQ(desktop.runningTimers(), 0u) << "nothing polls";
    EXPECT_EQ(desktop.wakeUps(), 6u) << "one firing per idle report and per return";
}

// A watch belongs to one registration: registering again removes the old one, and so does the
// end of the registration; a source's watch is never left behind.
TEST(IdleDetection, WatchesRemovedWhenTheRegistrationChangesOrEnds)
{
    FakeIdleDesktop desktop;
    desktop.offerWatches();
    RecordingPage page(desktop);
    {
        UserIdleRegistration registration(desktop.environment(), page);
        registration.registerUserIdleOrActiveSettings(1);
        EXPECT_EQ(desktop.liveWatches(), 1u);
        registration.registerUserIdleOrActiveSettings(2);
        EXPECT_EQ(desktop.liveWatches(), 1u) << "the first registration's idle watch is gone";
        desktop.advanceTo(2 * minute);
        ASSERT_EQ(page.reports.back(), (Report { 2 * minute, "idle" }));
        EXPECT_EQ(desktop.liveWatches(), 1u) << "the idle watch gave way to the active one";
        registration.registerUserIdleOrActiveSettings(3);
        EXPECT_EQ(desktop.liveWatches(), 1u);
        EXPECT_EQ(desktop.watchesAdded(), 4u);
    }
    EXPECT_EQ(desktop.liveWatches(), 0u) << "the registration's end removes its watch";
    desktop.inputNow();
    desktop.advanceTo(10 * minute);
    EXPECT_EQ(page.reports.size(), 4u) << "nothing reported after the end";
}

// A report that registers again (the page answering at once): the old notifier stops in the
// middle of its evaluation and makes no monitor; the new one is the only one running.
TEST(IdleDetection, RegisteringFromInsideAReport)
{
    FakeIdleDesktop desktop;
    RecordingPage page(desktop);
    UserIdleRegistration registration(desktop.environment(), page);
    registration.registerUserIdleOrActiveSettings(1);
    bool again = true;
    page.onReport = [&] {
        if (std::exchange(again, false))
            registration.registerUserIdleOrActiveSettings(2);
    };
    desktop.advanceTo(minute + 1);
    ASSERT_EQ(page.reports.size(), 3u);
    EXPECT_EQ(page.reports[1], (Report { minute + 1, "idle" }));
    EXPECT_EQ(page.reports[2], (Report { minute + 1, "active" }));
    EXPECT_EQ(desktop.runningTimers(), 1u);
    EXPECT_TRUE(registration.idleNotifier()->isWatchingForIdleness());
    desktop.advanceTo(2 * minute + 2);
    EXPECT_EQ(page.reports.back(), (Report { 2 * minute + 1, "idle" }));
}

TEST(IdleDetection, AMonitorCheckedFromInsideItsOwnHandlerRefuses)
{
    FakeIdleDesktop desktop;
    CapturedLog log;
    desktop.inputAt(-minute);

    std::shared_ptr<UserIdleNotifier> idleMonitor;
    int idleCalls = 0;
    idleMonitor = std::make_shared<UserIdleNotifier>(desktop.environment(), 1000, [&] {
        ++idleCalls;
        idleMonitor->timerHandler();
    });
    idleMonitor->start();
    EXPECT_EQ(idleCalls, 1);
    EXPECT_EQ(log.count("UserIdleNotifier - reentrancy???"), 1u);

    desktop.inputNow();
    std::shared_ptr<UserActiveNotifier> activeMonitor;
    int activeCalls = 0;
    activeMonitor = std::make_shared<UserActiveNotifier>(desktop.environment(), 1000, [&] {
        ++activeCalls;
        activeMonitor->timerHandler();
    });
    activeMonitor->start();
    EXPECT_EQ(activeCalls, 1);
    EXPECT_EQ(log.count("Active notifier - reentrancy???"), 1u);
    EXPECT_EQ(desktop.runningTimers(), 0u) << "a monitor that reported keeps no timer";
}

// Input a millisecond apart is the same input read twice (the idle time is truncated); more
// than that, or an idle time within the tolerance, is new input.
TEST(IdleDetection, ActiveMonitorTellsNewInputFromTheSameInputReadAgain)
{
    struct {
        const char* name;
        int64_t inputAfterFirstCheckMS; // -1: none
        bool reported;
    } cases[] = { { "none", -1, false }, { "within a millisecond", 1, false }, { "two milliseconds later", 2, true } };
    for (auto& c : cases) {
        FakeIdleDesktop desktop;
        desktop.inputAt(-5000);
        desktop.advanceTo(0);
        int calls = 0;
        auto monitor = std::make_shared<UserActiveNotifier>(desktop.environment(), 1000, [&] { ++calls; });
        monitor->start();
        ASSERT_TRUE(monitor->hasTimer()) << c.name;
        if (c.inputAfterFirstCheckMS >= 0)
            desktop.inputAt(-5000 + c.inputAfterFirstCheckMS);
        desktop.advanceTo(1000);
        EXPECT_EQ(calls, c.reported ? 1 : 0) << c.name;
        EXPECT_EQ(monitor->hasTimer(), !c.reported) << c.name;
    }
}

// An idle time that answers over a socket takes a while, and the wait differs from one query
// to the next: no report while nobody touches the desktop, and input is still seen.
TEST(IdleDetection, AQuerysWaitIsNoInput)
{
    FakeIdleDesktop desktop;
    desktop.setQueryWaits({ { 0, 0 }, { 4000, 4000 }, { 0, 8000 }, { 8000, 0 }, { 300, 2500 } });
    RecordingPage page(desktop);
    UserIdleRegistration registration(desktop.environment(), page);
    registration.registerUserIdleOrActiveSettings(1);
    desktop.advanceTo(5 * minute);
    ASSERT_EQ(page.reports.size(), 2u);
    EXPECT_EQ(page.reports[1].entry, "idle");
    EXPECT_GE(desktop.wakeUps(), 230u) << "polled once a second while away";

    desktop.advanceTo(5 * minute + 300);
    desktop.inputNow();
    desktop.advanceTo(5 * minute + 2500);
    ASSERT_EQ(page.reports.size(), 3u);
    EXPECT_EQ(page.reports[2].entry, "active");
}

// The evaluation's own query fails after the idle monitor saw the threshold pass: the last
// report (active) stands, and the next answer decides.
TEST(IdleDetection, AFailedEvaluationKeepsTheLastReport)
{
    FakeIdleDesktop desktop;
    RecordingPage page(desktop);
    UserIdleRegistration registration(desktop.environment(), page);
    registration.registerUserIdleOrActiveSettings(1);
    desktop.advanceTo(minute);
    // The idle monitor's query answers, the evaluation's fails.
    desktop.failRead(2);
    desktop.advanceTo(minute + 1);
    EXPECT_EQ(page.reports, (std::vector<Report> { { 0, "active" }, { minute + 1, "idle" } }));
    EXPECT_TRUE(registration.idleNotifier()->isWatchingForInput());
    EXPECT_EQ(desktop.runningTimers(), 1u);
}

// Questions that take a while (a compositor asked over the bus): an active monitor asks once
// at a time however many polls pass, and a registration replaced while its question is out
// reports nothing when the answer comes.
TEST(IdleDetection, AnswersThatComeLater)
{
    FakeIdleDesktop desktop;
    desktop.inputAt(-10 * minute);
    RecordingPage page(desktop);
    UserIdleRegistration registration(desktop.environment(), page);
    registration.registerUserIdleOrActiveSettings(1);
    ASSERT_EQ(page.reports, (std::vector<Report> { { 0, "idle" } }));

    desktop.holdAnswers();
    desktop.advanceTo(5000);
    EXPECT_EQ(desktop.heldQueries(), 1u) << "one question out, the other polls skipped";
    desktop.inputNow();
    desktop.answerHeldQueries();
    EXPECT_EQ(page.reports.back(), (Report { 5000, "active" }));

    desktop.holdAnswers();
    registration.registerUserIdleOrActiveSettings(2);
    registration.registerUserIdleOrActiveSettings(3);
    EXPECT_EQ(page.reports.size(), 2u) << "nothing known yet";
    desktop.answerHeldQueries();
    ASSERT_EQ(page.reports.size(), 3u) << "the replaced registration's answer is dropped";
    EXPECT_EQ(page.reports.back(), (Report { 5000, "active" }));
    EXPECT_EQ(registration.idleNotifier()->idleAfterMilliseconds(), 3 * minute);
    EXPECT_EQ(desktop.runningTimers(), 1u);
}

} // namespace
