/*
 * Runs the exception hook against a made-up environment, so that the clock, the alert, the report
 * and the exit of the process end up in fixture members and not in the real system. A log line
 * goes through the log hook into the ring, from which the report takes its last lines, and then
 * into a captured list. The cases handle failures and compare how many reports, alerts and log
 * lines came of them. The log hook and the environment's callbacks hold the fixture's address, so
 * neither may be used once the fixture is gone.
 */
#include "CapturedLog.h"
#include "crash/ExceptionHook.h"
#include "log/LastLogRing.h"
#include "util/Base64.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The ring's entries are Base64 text inside a Value; this gives back the plain line for comparing.
std::string decoded(const Value& entry)
{
    auto bytes = dataFromBase64String(entry.asString());
    return { bytes.begin(), bytes.end() };
}

// The ring, fed by a captured log (lines reach the ring first, then the capture).
class ExceptionHookTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_ring.clear();
        Log::configure(
            { { "crash-tests" }, "", "", "crash-tests", std::string(g_get_tmp_dir()) + "/plivox-crash-tests.log" });
        Log::ensureInitialized(); // the header lines now, so no case sees them among its own
        Log::setHook([this](const std::string& line) {
            m_ring.record(line);
            // The four-thread case logs from several threads at once, so the list needs a lock;
            // linesContaining takes the same one.
            std::lock_guard lock(m_linesLock);
            m_lines.push_back(line);
            return false;
        });
    }
    // The hook captured this fixture, so it has to go before the fixture does.
    void TearDown() override { Log::setHook(nullptr); }

    ExceptionHook::Environment environment()
    {
        ExceptionHook::Environment environment;
        // The clock stands still at 5501.25, which makes the uptime 4501.25 exactly and its text
        // predictable.
        environment.now = [] { return 1000.0 + 4501.25; };
        environment.launched = 1000.0;
        environment.lifetimeText = [](double launched, double now) {
            // The launch time is cut to a whole number, while to_string prints the uptime with six
            // decimals: "launched:1000, uptime:4501.250000".
            return "launched:" + std::to_string(int(launched)) + ", uptime:" + std::to_string(now - launched);
        };
        environment.notify = [this](const CrashReporter::Failure& failure) { m_reported.push_back(failure); };
        environment.askWhetherToExit = [this] {
            ++m_alerts;
            return m_chooseExit;
        };
        // Unlike a real exit this returns, so the handler runs on to its end and the test can look
        // at the status.
        environment.exitProcess = [this](int status) { m_exitStatus = status; };
        return environment;
    }

    // Counts matching lines, not matches within a line. The list is not emptied during a test, so
    // a case with several steps has to compare with an earlier count.
    size_t linesContaining(const std::string& text)
    {
        std::lock_guard lock(m_linesLock);
        return std::count_if(
            m_lines.begin(), m_lines.end(), [&](auto& line) { return line.find(text) != std::string::npos; });
    }

    LastLogRing m_ring;
    std::mutex m_linesLock;
    std::vector<std::string> m_lines;
    std::vector<CrashReporter::Failure> m_reported;
    int m_alerts { 0 };
    bool m_chooseExit { false };
    // Empty means that no exit was asked for, which differs from an exit with status 0.
    std::optional<int> m_exitStatus;
};

// What one handled failure should lead to. With both flags false it passes without a report, an
// alert or a line.
struct RaiseStep {
    const char* name;
    bool reported; // logged, reported and alerted in full
    bool repeatedLine; // only the "Avoiding repeated…" line
};

// Each run makes its own hook. Both runs expect one full report, so a new hook must start as if
// nothing had failed yet. In the second run an accessibility failure comes first and must not use
// up that one full report.
TEST_F(ExceptionHookTest, TheFirstFailureOfTheRunIsHandledInFullLaterOnesWriteOneLine)
{
    const std::vector<std::vector<RaiseStep>> runs = {
        { { "NSGenericException", true, false }, { "NSRangeException", false, true },
            { "NSGenericException", false, true } },
        // The accessibility toolkit's failures are not seen at all, first or not.
        { { "NSAccessibilityException", false, false }, { "NSGenericException", true, false },
            { "NSAccessibilityException", false, false }, { "JSException: x", false, true } },
    };
    for (size_t run = 0; run < runs.size(); ++run) {
        ExceptionHook hook(m_ring, environment());
        m_reported.clear();
        m_alerts = 0;
        for (size_t step = 0; step < runs[run].size(); ++step) {
            const auto& raise = runs[run][step];
            // Taken before each step because the counts add up. In run 0, step 1, there is one
            // report before and after, a difference of 0, while the repeated lines go up by 1.
            size_t reportsBefore = m_reported.size();
            int alertsBefore = m_alerts;
            size_t repeatedBefore = linesContaining(ExceptionHook::repeatedLine);
            size_t scopesBefore = linesContaining("px_handleExceptionNew {");

            EXPECT_FALSE(hook.handle(NativeException(raise.name, "the reason")));

            SCOPED_TRACE("run " + std::to_string(run) + ", step " + std::to_string(step) + ": " + raise.name);
            EXPECT_EQ(m_reported.size() - reportsBefore, raise.reported ? 1u : 0u);
            EXPECT_EQ(m_alerts - alertsBefore, raise.reported ? 1 : 0);
            EXPECT_EQ(linesContaining("px_handleExceptionNew {") - scopesBefore, raise.reported ? 1u : 0u);
            EXPECT_EQ(linesContaining(ExceptionHook::repeatedLine) - repeatedBefore, raise.repeatedLine ? 1u : 0u);
        }
        // Both runs contain a failure that is handled in full, so the flag must be set by now.
        EXPECT_TRUE(hook.hasEnteredExceptionHandler());
    }
}

TEST_F(ExceptionHookTest, TheReportCarriesTheLifetimeAndTheLastTwentyLinesOfTwentyFive)
{
    ExceptionHook hook(m_ring, environment());
    for (int i = 1; i <= 25; ++i)
        Log::msgFormat("line %d", i);

    hook.handle(NativeException("NSGenericException", "bad state"));

    ASSERT_EQ(m_reported.size(), 1u);
    const auto& failure = m_reported[0];
    EXPECT_EQ(failure.name, "NSGenericException");
    EXPECT_EQ(failure.reason, "bad state");
    EXPECT_EQ(failure.severity, "error");
    ASSERT_EQ(failure.information.size(), 2u) << "no information of its own: exactly the two entries";
    ASSERT_NE(failure.information.find("__PD_AppLifetime"), nullptr);
    EXPECT_EQ(failure.information.find("__PD_AppLifetime")->asString(), "launched:1000, uptime:4501.250000");
    const Value* lastLog = failure.information.find("__PD_LastLog");
    ASSERT_TRUE(lastLog && lastLog->isArray());
    ASSERT_EQ(lastLog->asArray().size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(decoded(lastLog->asArray()[size_t(i)]).ends_with(": line " + std::to_string(i + 6)));
    EXPECT_FALSE(failure.stackAddresses.empty());

    // Lines written while handling (the scope, the dump) did not enter the ring; later ones do.
    auto ring = m_ring.snapshot();
    EXPECT_TRUE(decoded(Value(ring.back())).ends_with(": line 25"));
    EXPECT_EQ(linesContaining("bad state"), 1u) << "the dump of the failure is its reason";
    Log::msg("after");
    EXPECT_TRUE(decoded(Value(m_ring.snapshot().back())).ends_with(": after"));
}

TEST_F(ExceptionHookTest, TheFailuresOwnInformationIsKeptBesideTheTwoEntries)
{
    ExceptionHook hook(m_ring, environment());
    hook.handle(NativeException("JSException: boom", "An exception was raised from javascript.",
        { { "JSExceptionInfo", Value("JSThrownException: {") } }));
    ASSERT_EQ(m_reported.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : m_reported[0].information)
        keys.push_back(key);
    // The vectors are compared in order, so the failure's own key has to come before the two added
    // ones.
    EXPECT_EQ(keys, (std::vector<std::string> { "JSExceptionInfo", "__PD_AppLifetime", "__PD_LastLog" }));
}

// A new hook for each choice is needed, as a second failure on the same hook would not raise the
// alert again.
TEST_F(ExceptionHookTest, ChoosingExitEndsTheProcessWithStatusOneGoingOnReturns)
{
    for (bool exit : { false, true }) {
        ExceptionHook hook(m_ring, environment());
        m_chooseExit = exit;
        m_exitStatus.reset();
        hook.handle(NativeException("NSGenericException", "bad state"));
        if (exit) {
            EXPECT_EQ(m_exitStatus, 1);
        } else {
            EXPECT_FALSE(m_exitStatus);
            EXPECT_EQ(linesContaining("} ("), linesContaining("px_handleExceptionNew {")) << "the scope was closed";
        }
    }
}

// One of the four threads gets the full handling and the other three write the short line. The
// callbacks change m_reported and m_alerts without a lock, so the hook itself must let just one
// thread through to them.
TEST_F(ExceptionHookTest, FailuresRaisedOnTwoThreadsAtOnceAreReportedOnce)
{
    ExceptionHook hook(m_ring, environment());
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&hook] { hook.handle(NativeException("NSGenericException", "race")); });
    // The results are read only after every thread has finished.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(m_reported.size(), 1u);
    EXPECT_EQ(linesContaining(ExceptionHook::repeatedLine), 3u);
}

TEST_F(ExceptionHookTest, RaiseNativeExceptionRunsTheInstalledHookBeforeThrowing)
{
    ExceptionHook hook(m_ring, environment());
    // The installed hook is shared by the whole process and points at a local object, so it is
    // taken out again before the test returns. The checks in between do not stop the test, which
    // makes sure that line is reached.
    ExceptionHook::install(&hook);
    try {
        raiseNativeException("NSGenericException", "raised");
        ADD_FAILURE() << "nothing was thrown";
    } catch (const NativeException& exception) {
        EXPECT_EQ(exception.reason(), "raised");
        EXPECT_EQ(m_reported.size(), 1u) << "seen before it was caught";
    }
    ExceptionHook::install(nullptr);
}

} // namespace
