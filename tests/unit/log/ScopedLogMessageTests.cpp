/*
 * Runs stopwatches, native log scopes and page scopes against a clock moved by hand, so that the
 * durations in closing lines are exact. FakeClock installs that clock for its own lifetime, and
 * s_now carries on from test to test because only differences matter. ScopeTest counts the lines
 * the log writes on its own when it starts, and written() returns what came after them. The table
 * tests restart the log for each case, run its steps, compare the lines and then require the
 * indentation to be back at 0.
 */
#include "log/LogScopeMap.h"
#include "log/ScopedLogMessage.h"
#include "log/Stopwatch.h"

#include "LogTestFixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace {

// The clock the stopwatches read while a test runs; tests move it by hand.
double s_now = 1'700'000'000.0;
Value::Date fakeClock()
{
    return { s_now };
}

// Must outlive the stopwatches and scopes that are measured with it. Passing null on destruction
// puts the system clock back, which RealClockIsTheCurrentInstant needs when it runs after other
// tests in the same process.
class FakeClock {
public:
    FakeClock() { setUTCClockForTesting(fakeClock); }
    ~FakeClock() { setUTCClockForTesting(nullptr); }
    void advance(double seconds) { s_now += seconds; }
};

TEST(Stopwatch, Arithmetic)
{
    struct Case {
        const char* what;
        std::function<void(Stopwatch&, FakeClock&)> steps;
        double expected;
        bool running;
    };
    const Case cases[] = {
        { "new", [](auto&, auto&) {}, 0, false },
        { "new, time passes", [](auto&, auto& clock) { clock.advance(5); }, 0, false },
        { "running",
            [](auto& w, auto& clock) {
                w.start();
                clock.advance(1.25);
            },
            1.25, true },
        { "stopped after 2 s, started again, 1 s later",
            [](auto& w, auto& clock) {
                w.start();
                clock.advance(2);
                w.stop();
                // Time that passes while stopped must not count: 2 + 1 gives 3, not 103.
                clock.advance(100);
                w.start();
                clock.advance(1);
            },
            3, true },
        { "stopped keeps its time",
            [](auto& w, auto& clock) {
                w.start();
                clock.advance(2);
                w.stop();
                clock.advance(7);
            },
            2, false },
        { "start twice does not restart",
            [](auto& w, auto& clock) {
                w.start();
                clock.advance(2);
                // A second start must leave the first starting point alone. The result is 2 + 1 =
                // 3; a restart would give 1.
                w.start();
                clock.advance(1);
            },
            3, true },
        { "stop twice keeps the time",
            [](auto& w, auto& clock) {
                w.start();
                clock.advance(2);
                w.stop();
                w.stop();
            },
            2, false },
        { "setElapsed on a running stopwatch continues from the value",
            [](auto& w, auto& clock) {
                w.start();
                clock.advance(4);
                // The value replaces the 4 seconds already measured and counting goes on from
                // there: 10 + 0.5 = 10.5.
                w.setElapsed(10);
                clock.advance(0.5);
            },
            10.5, true },
        { "setElapsed on a stopped stopwatch",
            [](auto& w, auto& clock) {
                w.setElapsed(10);
                clock.advance(3);
            },
            10, false },
        { "a clock that goes back counts back (wall clock)",
            [](auto& w, auto& clock) {
                w.start();
                // The elapsed time is a plain difference and is not held at zero, so one second
                // back reads as -1.
                clock.advance(-1);
            },
            -1, true },
    };
    for (auto& c : cases) {
        // Made before the stopwatch so that everything the stopwatch reads comes from the fake
        // clock.
        FakeClock clock;
        Stopwatch watch;
        c.steps(watch, clock);
        EXPECT_DOUBLE_EQ(watch.elapsed(), c.expected) << c.what;
        EXPECT_EQ(watch.isRunning(), c.running) << c.what;
    }
}

TEST(Stopwatch, RealClockIsTheCurrentInstant)
{
    // time() drops the fraction of the second, so the value can be almost one second behind. The
    // upper limit of 2 covers that and leaves about a second for a slow machine.
    double before = static_cast<double>(time(nullptr));
    double now = Stopwatch::UTCDate().secondsSince1970;
    EXPECT_GE(now, before);
    EXPECT_LT(now, before + 2);
}

class ScopeTest : public LogTestFixture {
protected:
    void SetUp() override
    {
        LogTestFixture::SetUp();
        // Starting the log writes its first lines now. Counting them afterwards keeps the tests
        // independent of how many there are.
        Log::ensureInitialized();
        m_headerLines = fileLines().size();
    }

    // The texts (indentation kept) of the lines written since SetUp.
    std::vector<std::string> written() const
    {
        auto lines = fileLines();
        std::vector<std::string> texts;
        for (size_t i = m_headerLines; i < lines.size(); ++i)
            texts.push_back(textOfFileLine(lines[i]));
        return texts;
    }

    // As a member it stays installed until the fixture is destroyed, which is after TearDown.
    FakeClock m_clock;
    size_t m_headerLines { 0 };
};

TEST_F(ScopeTest, NativeScopes)
{
    struct Case {
        const char* what;
        std::function<void(FakeClock&)> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "labelled, 1.5 s",
            [](auto& clock) {
                // The scope lives until the lambda returns, so its closing line is written after
                // the clock has moved and before the loop reads the file.
                auto scope = ScopedLogMessage::newWithMsg("Load");
                Log::msg("inside");
                clock.advance(1.5);
            },
            { "Load {", "  inside", "} (1.500 seconds) Load" } },
        { "nested",
            [](auto& clock) {
                auto outer = ScopedLogMessage::newWithMsg("outer");
                Log::msg("a");
                {
                    // Ends at the inner brace after 0.25 s. The outer scope includes that time:
                    // 0.25 + 1 = 1.25.
                    auto inner = ScopedLogMessage::newWithMsgFormat("inner %d", 2);
                    Log::msg("b");
                    clock.advance(0.25);
                }
                Log::msg("c");
                clock.advance(1);
            },
            { "outer {", "  a", "  inner 2 {", "    b", "  } (0.250 seconds) inner 2", "  c",
                "} (1.250 seconds) outer" } },
        { "unlabelled: the closing line ends in the blank",
            [](auto& clock) {
                auto scope = ScopedLogMessage::newEmpty();
                clock.advance(0.0004);
            },
            { "{", "} (0.000 seconds) " } },
        { "three decimals, rounded",
            [](auto& clock) {
                auto scope = ScopedLogMessage::newWithMsg("r");
                // Cutting off the digits would give 2.000, so this value tells rounding from
                // truncation.
                clock.advance(2.0006);
            },
            { "r {", "} (2.001 seconds) r" } },
        { "a percent sign in the label through %@",
            [](auto&) { auto scope = ScopedLogMessage::newWithMsgFormat("%@", std::string("100% %d done")); },
            { "100% %d done {", "} (0.000 seconds) 100% %d done" } },
        { "the free function formats", [](auto&) { auto scope = newLogMessageScope("%@ of %d", "part", 3); },
            { "part of 3 {", "} (0.000 seconds) part of 3" } },
        { "a new label shows in the closing line",
            [](auto&) {
                auto scope = ScopedLogMessage::newWithMsg("before");
                EXPECT_EQ(scope->message(), "before");
                // The opening line is already written and keeps the old label; the closing line
                // takes the label as it is when the scope ends.
                scope->setMessage("after");
            },
            { "before {", "} (0.000 seconds) after" } },
        { "left open: no closing line, the level stays",
            [](auto&) {
                // The temporary is destroyed at the end of this statement, so without leaveOpen
                // the closing line would appear before "later".
                ScopedLogMessage::newWithMsg("forever")->leaveOpen();
                Log::msg("later");
                // No closing line lowers the level here, so it is put back by hand for the check
                // after the steps and for the next case.
                Log::setIndent(0);
            },
            { "forever {", "  later" } },
    };
    for (auto& c : cases) {
        // The fresh file gets its starting lines again, so the order matters: reset, initialize,
        // count, and only then run the steps.
        startFreshLog();
        Log::ensureInitialized();
        m_headerLines = fileLines().size();
        c.steps(m_clock);
        EXPECT_EQ(written(), c.expected) << c.what;
        EXPECT_EQ(Log::indent(), 0) << c.what;
    }
}

TEST_F(ScopeTest, IndentationBelongsToTheThread)
{
    auto scope = ScopedLogMessage::newWithMsg("main");
    // Joining before the next message fixes the order of the lines. The other thread starts at
    // level 0 although this one is at level 1.
    std::thread([] { Log::msg("other thread"); }).join();
    Log::msg("main thread");
    // Closes the scope now, so that the file holds four lines: the opening, the two messages and
    // the closing.
    scope.reset();
    auto lines = written();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "other thread");
    EXPECT_EQ(lines[2], "  main thread");
}

TEST_F(ScopeTest, PageScopes)
{
    // Accepts upper-case hex digits only.
    const std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    struct Case {
        const char* what;
        std::function<void(LogScopeMap&, FakeClock&)> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "open and close",
            [&](auto& map, auto& clock) {
                auto id = map.open("Page work", 4, false);
                EXPECT_TRUE(std::regex_match(id, uuid)) << id;
                Log::msg("inside");
                clock.advance(0.75);
                map.close(id);
            },
            { "Page work {", "  inside", "} (0.750 seconds) Page work" } },
        { "a level not written opens nothing",
            [](auto& map, auto&) {
                // "nope" takes the place of an identifier when nothing is written. Closing it has
                // no effect, so a caller can pass on whatever open returned without checking it.
                EXPECT_EQ(map.open("hidden", 0, true), "nope");
                EXPECT_EQ(map.open("debug only", 2, false), "nope");
                map.close("nope");
                EXPECT_EQ(map.size(), 0u);
            },
            {} },
        { "level 2 in debug mode, level 6 always",
            [](auto& map, auto&) {
                map.close(map.open("debug", 2, true));
                map.close(map.open("six", 6, false));
            },
            { "debug {", "} (0.000 seconds) debug", "six {", "} (0.000 seconds) six" } },
        { "closing twice writes once",
            [](auto& map, auto&) {
                auto id = map.open("once", 4, false);
                map.close(id);
                map.close(id);
                // An unknown identifier is ignored just like one that was already closed: no line
                // and no change of level.
                map.close("no such scope");
            },
            { "once {", "} (0.000 seconds) once" } },
        { "outer closed before inner: the level is a counter",
            [](auto& map, auto& clock) {
                auto outer = map.open("outer", 4, false);
                auto inner = map.open("inner", 4, false);
                clock.advance(1);
                // The two opens raise the level to 2. Closing the outer scope lowers it to 1, so
                // its closing line is indented although its opening line was not. "between" is
                // written at level 1, and closing the inner scope brings the level to 0.
                map.close(outer);
                Log::msg("between");
                map.close(inner);
                Log::msg("after");
            },
            { "outer {", "  inner {", "  } (1.000 seconds) outer", "  between", "} (1.000 seconds) inner", "after" } },
        { "identifiers differ",
            [](auto& map, auto&) {
                auto a = map.open("a", 4, false);
                auto b = map.open("b", 4, false);
                EXPECT_NE(a, b);
                EXPECT_EQ(map.size(), 2u);
                map.close(b);
                map.close(a);
                EXPECT_EQ(map.size(), 0u);
            },
            { "a {", "  b {", "  } (0.000 seconds) b", "} (0.000 seconds) a" } },
    };
    for (auto& c : cases) {
        startFreshLog();
        Log::ensureInitialized();
        m_headerLines = fileLines().size();
        // A new map for each case, so a scope left in one case cannot change the size seen by the
        // next.
        LogScopeMap map;
        c.steps(map, m_clock);
        EXPECT_EQ(written(), c.expected) << c.what;
        EXPECT_EQ(Log::indent(), 0) << c.what;
    }
}

TEST_F(ScopeTest, ScopesTheMapStillHoldsStayOpenWhenItGoes)
{
    {
        // Unlike a ScopedLogMessage, which closes when it is destroyed, the map writes nothing for
        // the scopes it still holds and leaves the level raised.
        LogScopeMap map;
        map.open("never closed", 4, false);
    }
    Log::msg("later");
    EXPECT_EQ(written(), (std::vector<std::string> { "never closed {", "  later" }));
    // Undoes the level the unclosed scope left on this thread.
    Log::setIndent(0);
}

} // namespace
