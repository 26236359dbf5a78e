/*
 * Checks how command-line flags turn into the modifier keys they stand for, and how those keys
 * decide the debug features. Arguments are parsed into flags, remaining arguments and unknown
 * flags; combine then merges the flags with keys that are really held down.
 */
#include "app/LaunchOptions.h"
#include "app/PXDebugBehavior.h"

#include <gtest/gtest.h>

namespace {

// Takes the strings by value, since argv needs writable char pointers and they must stay valid
// until the parser returns.
LaunchOptions parse(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    return parseLaunchOptions(int(argv.size()), argv.data());
}

} // namespace

TEST(LaunchOptions, FlagsStandForModifierKeys)
{
    auto none = parse({ "plivox-desktop" });
    EXPECT_FALSE(none.flags.alt);
    EXPECT_FALSE(none.flags.shift);

    auto debug = parse({ "plivox-desktop", "--debug" });
    EXPECT_TRUE(debug.flags.alt);
    EXPECT_FALSE(debug.flags.shift);

    auto inspector = parse({ "plivox-desktop", "--inspector" });
    EXPECT_TRUE(inspector.flags.alt);
    EXPECT_TRUE(inspector.flags.shift);
}

TEST(LaunchOptions, OwnFlagsAreRemovedAndUnknownOnesReported)
{
    auto options = parse({ "/usr/bin/plivox-desktop", "--debug", "--bogus", "file.txt" });
    EXPECT_EQ(options.remainingArguments, (std::vector<std::string> { "/usr/bin/plivox-desktop", "file.txt" }));
    EXPECT_EQ(options.unknownFlags, (std::vector<std::string> { "--bogus" }));
}

TEST(LaunchOptions, HeldKeysAndFlagsCombine)
{
    // The merge is an "or" for each key: Shift comes from one side, Alt from the other, and both
    // end up set.
    auto combined = combine({ .alt = false, .shift = true }, { .alt = true, .shift = false });
    EXPECT_TRUE(combined.alt);
    EXPECT_TRUE(combined.shift);
}

TEST(PXDebugBehavior, ShippedBuildFollowsTheAltKey)
{
    ASSERT_FALSE(PXDebugBehavior::isDebugBuild());
    EXPECT_TRUE(PXDebugBehavior::enableWebKitExtrasAtStartup(true));
    EXPECT_FALSE(PXDebugBehavior::enableWebKitExtrasAtStartup(false));
    // Swapping the two arguments swaps the answer, so here the first one decides and the second
    // alone enables nothing.
    EXPECT_TRUE(PXDebugBehavior::launchWithDebugFeaturesAlreadyEnabledWithAltDown(true, false));
    EXPECT_FALSE(PXDebugBehavior::launchWithDebugFeaturesAlreadyEnabledWithAltDown(false, true));
    EXPECT_TRUE(PXDebugBehavior::enableCrashReporting());
}
