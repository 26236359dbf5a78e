// The preferences file on a disk that fills up: a write that does not fit leaves the old file
// whole and no temporary file behind, and the store writes again once there is room.
#include "CapturedLog.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "store/PreferencesStore.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

TEST(PreferencesDiskFull, AWriteThatDoesNotFitKeepsTheOldFile)
{
    SmallDisk disk(64 * 1024);
    SCOPED_TRACE(disk.description());
    fs::path folder = fs::path(disk.path()) / "plivox-desktop";
    fs::path file = folder / "preferences.json";
    CapturedLog log;

    PreferencesStore store(file.string());
    ASSERT_TRUE(store.set("Account", Value("kept")));
    std::string before = readFile(file);
    ASSERT_NE(before.find("\"kept\""), std::string::npos);

    // Larger than the whole disk, so it cannot fit on either kind of small disk.
    EXPECT_FALSE(store.set("Big", Value(std::string(100 * 1024, 'b'))));
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(namesIn(folder), std::vector<std::string> { "preferences.json" }) << "a temporary file was left";
    EXPECT_EQ(log.count("Preferences: cannot write"), 1u);
    EXPECT_EQ(store.get("Big").asString().size(), 100u * 1024) << "the value stays in memory";

    // A store opened now reads the old file, not a half-written one.
    EXPECT_EQ(PreferencesStore(file.string()).get("Account").asString(), "kept");

    // With room again the next change writes everything the store holds.
    EXPECT_TRUE(store.remove("Big"));
    EXPECT_TRUE(store.set("Account", Value("changed")));
    EXPECT_EQ(PreferencesStore(file.string()).get("Account").asString(), "changed");
}

TEST(PreferencesDiskFull, EvenASmallChangeFailsCleanlyOnAFullDisk)
{
    SmallDisk disk(64 * 1024);
    if (!disk.isFilesystem())
        GTEST_SKIP() << "needs a tmpfs (root); " << disk.description() << " limits each file on its own";
    fs::path folder = fs::path(disk.path()) / "plivox-desktop";
    fs::path file = folder / "preferences.json";
    CapturedLog log;

    PreferencesStore store(file.string());
    ASSERT_TRUE(store.set("Account", Value("kept")));
    std::string before = readFile(file);
    std::string filler = disk.fill();

    EXPECT_FALSE(store.set("Account", Value("changed")));
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(namesIn(folder), std::vector<std::string> { "preferences.json" });

    ASSERT_EQ(unlink(filler.c_str()), 0);
    EXPECT_TRUE(store.set("Account", Value("changed")));
    EXPECT_EQ(PreferencesStore(file.string()).get("Account").asString(), "changed");
}
