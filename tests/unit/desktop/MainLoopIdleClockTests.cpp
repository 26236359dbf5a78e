#include "desktop/MainLoopIdleClock.h"

#include "MainLoopTesting.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(MainLoopIdleClock, RepeatsUntilItsHandleGoesEvenFromInsideATick)
{
    MainLoopIdleClock clock;
    int ticks = 0;
    std::unique_ptr<IdleClock::Timer> timer;
    gint64 start = g_get_monotonic_time();
    timer = clock.startRepeating(20, 0, [&] {
        if (++ticks == 3)
            timer.reset();
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return !timer; }, 5000));
    EXPECT_GE(g_get_monotonic_time() - start, 60 * 1000) << "first at 20 ms, then every 20 ms";
    runMainLoopUntil([] { return false; }, 100);
    EXPECT_EQ(ticks, 3);
}

// A threshold of the largest count of minutes is due far beyond any run, not at a wrapped time
// in the past.
TEST(MainLoopIdleClock, HugeDurationsAreDueNever)
{
    MainLoopIdleClock clock;
    int ticks = 0;
    auto huge = clock.startRepeating(std::numeric_limits<int64_t>::max(), 1000, [&] { ++ticks; });
    auto largestMinutes
        = clock.startRepeating(int64_t(std::numeric_limits<int32_t>::max()) * 60000 + 1, 1000, [&] { ++ticks; });
    runMainLoopUntil([] { return false; }, 200);
    EXPECT_EQ(ticks, 0);
}

} // namespace
