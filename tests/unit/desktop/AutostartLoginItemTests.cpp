// The login item as an autostart entry, in a throw-away folder: the round trip, entries of other
// programs, of another copy and the user's own entries for this executable left alone, paths no
// entry launches refused, and a folder that cannot be written.
#include "desktop/AutostartLoginItem.h"

#include "CapturedLog.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives an empty string if the file cannot be opened.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes a minimal entry. The extra text follows the Exec line in the same group, so it must be
// whole lines. The folder has to exist already, as the stream does not create it and reports
// nothing here. The temporary stream closes at the end of the statement, so the file is complete
// on return.
void writeEntry(const fs::path& path, const std::string& exec, const std::string& more = "")
{
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=Other\nExec=" << exec << "\n" << more;
}

class AutostartLoginItemTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp puts the real name into this array, so it cannot be a string literal.
        char folderTemplate[] = "/tmp/px-autostart-XXXXXX";
        ASSERT_TRUE(mkdtemp(folderTemplate));
        root = folderTemplate;
        // Only the root exists at this point. Cases that need entries beforehand create the folder
        // themselves; the others also test that switching on creates it.
        folder = root / "config" / "autostart";
    }
    void TearDown() override { fs::remove_all(root); }

    // Items share the folder and the identifier and differ in the executable alone, so two of them
    // act like two copies of the application.
    AutostartLoginItem itemFor(const std::string& executable)
    {
        return AutostartLoginItem(folder.string(), executable, "com.plivox.desktop");
    }

    // A missing folder counts as empty; iterating over it would throw.
    size_t entryCount() const
    {
        if (!fs::is_directory(folder))
            return 0;
        return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    }

    fs::path root;
    fs::path folder;
};

TEST_F(AutostartLoginItemTest, OnTwiceAddsOneEntryAndOffRemovesIt)
{
    auto item = itemFor("/opt/plivox/bin/plivox-desktop");
    EXPECT_FALSE(item.isLaunchAtStartup()) << "no folder yet";
    EXPECT_TRUE(item.setLaunchAtStartup(true));
    // Switching on what is already on succeeds and must not write a second file.
    EXPECT_TRUE(item.setLaunchAtStartup(true));
    EXPECT_TRUE(item.isLaunchAtStartup());
    EXPECT_EQ(entryCount(), 1u);
    // The file name is the identifier plus ".desktop", hence the doubled word.
    std::string entry = readAll(folder / "com.plivox.desktop.desktop");
    EXPECT_NE(entry.find("Exec=\"/opt/plivox/bin/plivox-desktop\""), std::string::npos) << entry;
    EXPECT_NE(entry.find("Type=Application"), std::string::npos);

    EXPECT_TRUE(item.setLaunchAtStartup(false));
    EXPECT_FALSE(item.isLaunchAtStartup());
    EXPECT_EQ(entryCount(), 0u);
}

// Checks both the Exec line by itself and the way through a file. The paths hold characters with a
// meaning of their own in a quoted Exec argument, and the last one contains a real tab and a real
// line break, which must not split the line in the file.
TEST_F(AutostartLoginItemTest, PathsWithSpacesQuotesDollarsAndBackslashesRoundTrip)
{
    for (std::string path : { "/home/a b/Plivox \"Desktop\"/plivox-desktop", "/tmp/$(touch pwned)/`id`/x",
             "/tmp/back\\slash/x", "/tmp/it's/x", "/tmp/tab\there/new\nline/x" }) {
        SCOPED_TRACE(path);
        auto line = AutostartLoginItem::execLineFor(path);
        ASSERT_TRUE(line);
        // Reading the line back must give exactly the path it was made from.
        EXPECT_EQ(AutostartLoginItem::programOfExecLine(*line), path);
        auto item = itemFor(path);
        ASSERT_TRUE(item.setLaunchAtStartup(true));
        EXPECT_TRUE(item.isLaunchAtStartup());
        // One more letter is another program, so the whole path has to match and not just its
        // beginning.
        EXPECT_FALSE(itemFor(path + "x").isLaunchAtStartup());
        ASSERT_TRUE(item.setLaunchAtStartup(false));
        EXPECT_EQ(entryCount(), 0u);
    }
}

// No Exec line launches these; nothing is written and the page, asking, learns it is off.
TEST_F(AutostartLoginItemTest, PathsNoEntryLaunchesAreRefusedAndSaySo)
{
    // A percent sign starts a field code in an Exec line, the third path has an escape character,
    // and the last has a lone 0xE9 byte, which is not valid UTF-8. Control characters are not all
    // refused: the case above accepts a tab and a line break.
    for (std::string path : { "/tmp/100%/x", "/tmp/%U/x", "/tmp/esc\x1b/x", "/tmp/Jos\xe9/x" }) {
        SCOPED_TRACE(path);
        CapturedLog log;
        auto item = itemFor(path);
        EXPECT_FALSE(item.setLaunchAtStartup(true));
        EXPECT_FALSE(item.isLaunchAtStartup());
        EXPECT_EQ(entryCount(), 0u);
        EXPECT_TRUE(log.contains("Could not add a login item")) << "the refusal is logged";
    }
}

// Today's tree: switching off deleted the user's own entry for the same executable.
TEST_F(AutostartLoginItemTest, TheUsersOwnEntriesForThisExecutableSurviveOnAndOff)
{
    fs::create_directories(folder);
    // Same program but with an argument. The entry of an earlier build, in the next case, also
    // lacks the mark and has this file name, yet it counts as ours; it holds the path alone.
    const std::string exec = "\"/x/plivox\" --debug";
    // The user's own file; one under our name without our mark; one with our mark under another name.
    std::vector<fs::path> users
        = { folder / "my-own.desktop", folder / "com.plivox.desktop.desktop", folder / "copied.desktop" };
    writeEntry(users[0], exec);
    writeEntry(users[1], exec);
    writeEntry(users[2], exec, std::string(AutostartLoginItem::ownEntryKey) + "=true\n");
    std::vector<std::string> before;
    for (const auto& file : users)
        before.push_back(readAll(file));

    auto item = itemFor("/x/plivox");
    EXPECT_FALSE(item.isLaunchAtStartup()) << "only an entry we wrote is ours";
    // The usual file name is taken by the user's entry, so switching on has to use another one and
    // switching off has to find that one again. The second round shows that the first left nothing
    // behind that changes the outcome.
    for (bool enabled : { true, false, true, false }) {
        ASSERT_TRUE(item.setLaunchAtStartup(enabled));
        EXPECT_EQ(item.isLaunchAtStartup(), enabled);
    }
    // Back to the three files from the start, so each entry that was added is gone.
    EXPECT_EQ(entryCount(), users.size());
    for (size_t i = 0; i < users.size(); ++i)
        EXPECT_EQ(readAll(users[i]), before[i]) << users[i];
}

TEST_F(AutostartLoginItemTest, AnEntryAnEarlierBuildWroteCanStillBeSwitchedOff)
{
    // What builds before the mark wrote: no key of ours, the path alone in Exec.
    fs::create_directories(folder);
    std::ofstream(folder / "com.plivox.desktop.desktop")
        << "[Desktop Entry]\nType=Application\nName=Plivox Desktop\nExec=\"/opt/plivox/bin/plivox-desktop\"\n"
        << "Icon=com.plivox.desktop\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    auto item = itemFor("/opt/plivox/bin/plivox-desktop");
    EXPECT_TRUE(item.isLaunchAtStartup());
    ASSERT_TRUE(item.setLaunchAtStartup(false));
    EXPECT_FALSE(item.isLaunchAtStartup());
    EXPECT_EQ(entryCount(), 0u);
}

// The mark alone does not make an entry ours; its program must be this executable too. The file
// with the usual name is marked but starts the old copy, so it has to stay as it is.
TEST_F(AutostartLoginItemTest, EntriesForAnotherPathAreNeitherTakenNorTouched)
{
    fs::create_directories(folder);
    // A second copy of the application owns the usual file name; another program has its own.
    writeEntry(folder / "com.plivox.desktop.desktop", "\"/old/copy/plivox-desktop\"",
        std::string(AutostartLoginItem::ownEntryKey) + "=true\n");
    writeEntry(folder / "chat.desktop", "/usr/bin/chat --tray %U");
    std::string copyBefore = readAll(folder / "com.plivox.desktop.desktop");
    std::string chatBefore = readAll(folder / "chat.desktop");

    auto item = itemFor("/opt/plivox/bin/plivox-desktop");
    EXPECT_FALSE(item.isLaunchAtStartup()) << "the other copy's entry is not ours";
    ASSERT_TRUE(item.setLaunchAtStartup(true));
    EXPECT_TRUE(item.isLaunchAtStartup());
    // The two files from before plus the new one.
    EXPECT_EQ(entryCount(), 3u) << "ours is added under a name of its own";
    ASSERT_TRUE(item.setLaunchAtStartup(false));
    EXPECT_FALSE(item.isLaunchAtStartup());

    EXPECT_EQ(readAll(folder / "com.plivox.desktop.desktop"), copyBefore);
    EXPECT_EQ(readAll(folder / "chat.desktop"), chatBefore);
    // Seen from the other copy, its own entry is still on after all this.
    EXPECT_TRUE(itemFor("/old/copy/plivox-desktop").isLaunchAtStartup());
}

// The first two entries have the mark and the right program, so just the added key keeps them from
// counting. The third cannot be parsed and has to be skipped without an error.
TEST_F(AutostartLoginItemTest, AHiddenOrSwitchedOffEntryDoesNotCount)
{
    fs::create_directories(folder);
    const std::string ours = std::string(AutostartLoginItem::ownEntryKey) + "=true\n";
    writeEntry(folder / "com.plivox.desktop.desktop", "/x/plivox", ours + "Hidden=true\n");
    writeEntry(folder / "com.plivox.desktop-2.desktop", "/x/plivox", ours + "X-GNOME-Autostart-enabled=false\n");
    std::ofstream(folder / "com.plivox.desktop-3.desktop") << "not a key file \"\n[[[";
    EXPECT_FALSE(itemFor("/x/plivox").isLaunchAtStartup());
}

// Switching off removes one entry per call and reports success even when another is left. With two
// entries the state is therefore still on after the first call and off after the second. The
// argument in the second entry does not matter, since it carries the mark.
TEST_F(AutostartLoginItemTest, SeveralEntriesForUsNeedOneRemovalEach)
{
    fs::create_directories(folder);
    const std::string ours = std::string(AutostartLoginItem::ownEntryKey) + "=true\n";
    writeEntry(folder / "com.plivox.desktop.desktop", "/x/plivox", ours);
    writeEntry(folder / "com.plivox.desktop-2.desktop", "/x/plivox --debug", ours);
    auto item = itemFor("/x/plivox");
    ASSERT_TRUE(item.setLaunchAtStartup(false));
    EXPECT_TRUE(item.isLaunchAtStartup());
    ASSERT_TRUE(item.setLaunchAtStartup(false));
    EXPECT_FALSE(item.isLaunchAtStartup());
}

TEST_F(AutostartLoginItemTest, AFolderThatCannotBeWrittenLeavesTheStateAsItWasAndSaysSo)
{
    // Root may write anywhere; a plain file where the folder should be stops everyone.
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "in the way";
    CapturedLog log;
    auto item = itemFor("/x/plivox");
    EXPECT_FALSE(item.setLaunchAtStartup(true));
    EXPECT_FALSE(item.isLaunchAtStartup());
    EXPECT_TRUE(log.contains("Could not create the autostart folder")) << "the refusal is logged";
    // The file in the way must not be replaced or emptied.
    EXPECT_EQ(readAll(folder), "in the way");

    // Permission bits do not stop root, so this part would fail when run as root.
    if (geteuid() != 0) {
        // Ordinary users: a folder without write permission, holding our entry.
        fs::remove(folder);
        fs::create_directories(folder);
        // The same item works after the folder was replaced, so it goes by what is on disk at the
        // time of the call.
        ASSERT_TRUE(item.setLaunchAtStartup(true));
        // The folder can still be listed and its entry read, but removing a file needs write
        // permission on the folder.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(item.setLaunchAtStartup(false));
        EXPECT_TRUE(item.isLaunchAtStartup()) << "the entry is still there, and the answer says so";
        // Given back so that TearDown can delete the entry and the folder.
        fs::permissions(folder, fs::perms::owner_all);
    }
}

} // namespace
