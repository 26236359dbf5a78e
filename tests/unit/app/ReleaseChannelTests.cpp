#include "app/PXUtility.h"
#include "app/ReleaseChannel.h"

#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>

namespace {

TEST(ReleaseChannel, TheBundleValueDecidesTheFeedBuildType)
{
    struct Case {
        // No value stands for a missing entry, which is a different input from an empty string;
        // both end as Unknown.
        std::optional<std::string> bundleValue;
        ReleaseType type;
        const char* buildType;
    };
    const Case cases[] = {
        { "Alpha", ReleaseType::Alpha, "alpha" },
        { "Beta", ReleaseType::Beta, "beta" },
        { "Public", ReleaseType::Public, "stable" },
        { "public", ReleaseType::Unknown, "alpha" }, // exact and case-sensitive
        { "Gamma", ReleaseType::Unknown, "alpha" },
        { "", ReleaseType::Unknown, "alpha" },
        { std::nullopt, ReleaseType::Unknown, "alpha" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleValue.value_or("(missing)"));
        EXPECT_EQ(releaseTypeFromString(c.bundleValue), c.type);
        // Takes the expected type rather than the parsed one, so a parsing mistake does not also
        // fail this check.
        EXPECT_EQ(feedBuildType(c.type), c.buildType);
    }
    // Pins the number, so an enumerator inserted before Unknown shows up here.
    EXPECT_EQ(static_cast<int>(ReleaseType::Unknown), 3);
}

TEST(ReleaseChannel, TheFeedURLHasTheFixedPathAndQueryWithTheBuildsHostAndPlatform)
{
    EXPECT_EQ(updateFeedURL("updates.example.test", "linux", ReleaseType::Beta),
        "https://updates.example.test/appcast-pdfm.php?product=pdfmautoupdate&platform=linux&buildtype=beta");
    EXPECT_EQ(updatePlatform(), "linux") << "the default platform of the build";
    EXPECT_FALSE(updateServerHost().empty());
}

TEST(ReleaseChannel, CopyrightTextJoinsVersionChannelAndCopyright)
{
    EXPECT_EQ(copyrightText("4.2", "Beta", "C"), "Plivox Desktop 4.2-Beta C");
    EXPECT_EQ(copyrightText("4.2", std::nullopt, "C"), "Plivox Desktop 4.2 C");
    EXPECT_EQ(copyrightText("4.2", "Public", ""), "Plivox Desktop 4.2-Public");
}

TEST(PXUtility, CreateUUIDGivesFreshUpperCaseIdentifiers)
{
    std::string first = PXUtility::createUUID();
    std::string second = PXUtility::createUUID();
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    // regex_match compares the whole string, so braces, spaces or lower-case digits around or
    // inside the groups fail.
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_NE(first, second);
}

} // namespace
