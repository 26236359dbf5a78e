/*
 * Runs message levels through the filter in both modes; a level is read as a set of bits.
 */
#include "log/LogLevel.h"

#include <gtest/gtest.h>

namespace {

TEST(LogLevelTest, Filter)
{
    struct Case {
        int32_t level;
        bool inDebugMode;
        bool inNormalMode;
    };
    // 6 is 4 + 2 and passes in both modes through the 4; 3 is 2 + 1 and passes through the 2, in
    // debug mode only.
    const Case cases[] = {
        { 4, true, true },
        { 6, true, true },
        { 2, true, false },
        { 3, true, false },
        { 0, false, false },
        { 1, false, false },
        { 8, false, false },
        { -1, true, true }, // every bit, 4 among them
        { static_cast<int32_t>(0x80000000), false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shouldLogMessageOfLevel(c.level, true), c.inDebugMode) << "level " << c.level;
        EXPECT_EQ(shouldLogMessageOfLevel(c.level, false), c.inNormalMode) << "level " << c.level;
    }
}

} // namespace
