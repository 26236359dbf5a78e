/*
 * Exercises a key-value store that keeps its values in one JSON file. Each test gets a fresh
 * temporary folder and a captured log, so both the disk and the messages can be checked. What
 * reached the disk is read straight from the file or through a second store opened on the same
 * path, while the first store's get() shows only what it holds itself. A bad file must be in place
 * before its store is constructed, because construction is when it is read and moved aside.
 */
#include "store/PreferencesStore.h"

#include "log/LogTesting.h"
#include "util/GUniquePtr.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

void writeFile(const fs::path& path, const std::string& contents)
{
    // The unnamed stream is closed at the end of the statement, so the contents are in the file
    // before a store opens it. Earlier contents are replaced.
    std::ofstream(path) << contents;
}

class PreferencesStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        GUniquePtr<char> root(g_dir_make_tmp("px-prefs-XXXXXX", nullptr));
        m_root = root.get();
        // Neither folder is made here, so a store's first write has to create both.
        m_folder = m_root / "config" / "plivox-desktop";
        m_file = m_folder / "preferences.json";
        resetLogForTesting();
        // The writer captures this fixture, so it must not outlive it; TearDown takes it out
        // before the members go.
        setLogConsoleWriterForTesting([this](const std::string& item) {
            std::lock_guard lock(m_logLock);
            m_log += item;
        });
    }

    void TearDown() override
    {
        setLogConsoleWriterForTesting(nullptr);
        resetLogForTesting();
        fs::remove_all(m_root);
    }

    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no set order; sorting lets tests compare the whole list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string log()
    {
        std::lock_guard lock(m_logLock);
        return m_log;
    }

    fs::path m_root;
    fs::path m_folder;
    fs::path m_file;
    std::mutex m_logLock;
    std::string m_log;
};

TEST_F(PreferencesStoreTest, DefaultPathIsInTheUserConfigFolder)
{
    fs::path expected = fs::path(g_get_user_config_dir()) / "plivox-desktop" / "preferences.json";
    EXPECT_EQ(PreferencesStore::defaultPath(), expected.string());
}

TEST_F(PreferencesStoreTest, ValuesSurviveANewStore)
{
    // The bytes 0, 0xFF and 0x89 are not valid UTF-8 text, so they come back equal only if the
    // store encodes them for JSON, here two dictionaries deep.
    Value::Dictionary avatars { { "acct",
        Value(Value::Dictionary { { "data", Value(Value::Bytes { 0, 0xFF, 0x89 }) }, { "type", Value("png") } }) } };
    {
        // The inner scope ends this store before the next opens, so the values below can only come
        // from the file.
        PreferencesStore store(m_file.string());
        EXPECT_TRUE(store.get("WebKitDeveloperExtras").isUndefined());
        EXPECT_TRUE(store.set("WebKitDeveloperExtras", Value(true)));
        EXPECT_TRUE(store.set("Preferences", Value("{\"theme\":\"dark\"}")));
        EXPECT_TRUE(store.set("AccountAvatars2", Value(avatars)));
        EXPECT_TRUE(store.set("WebKitDeveloperExtras", Value(false)));
    }
    PreferencesStore reopened(m_file.string());
    EXPECT_EQ(reopened.get("WebKitDeveloperExtras"), Value(false));
    EXPECT_EQ(reopened.get("Preferences"), Value("{\"theme\":\"dark\"}"));
    EXPECT_EQ(reopened.get("AccountAvatars2"), Value(avatars));
    // A first start without a file is normal and must log nothing.
    EXPECT_TRUE(log().empty()) << log();
}

TEST_F(PreferencesStoreTest, EverySetIsOnDiskAtOnceAsJSON)
{
    PreferencesStore store(m_file.string());
    ASSERT_TRUE(store.set("Preferences", Value("p1")));
    // The store is still open here, so a write put off until its destruction would fail the check.
    EXPECT_NE(readFile(m_file).find("\"Preferences\": \"p1\""), std::string::npos) << readFile(m_file);
    ASSERT_TRUE(store.set("Preferences", Value("p2")));
    EXPECT_NE(readFile(m_file).find("\"Preferences\": \"p2\""), std::string::npos) << readFile(m_file);
}

TEST_F(PreferencesStoreTest, RemovingAndSettingUndefinedDropTheKey)
{
    PreferencesStore store(m_file.string());
    ASSERT_TRUE(store.set("a", Value(1)));
    ASSERT_TRUE(store.set("b", Value(2)));
    EXPECT_TRUE(store.remove("a"));
    EXPECT_TRUE(store.set("b", Value()));
    // Removing a key that was never set counts as success.
    EXPECT_TRUE(store.remove("never-there"));
    PreferencesStore reopened(m_file.string());
    EXPECT_TRUE(reopened.get("a").isUndefined());
    EXPECT_TRUE(reopened.get("b").isUndefined());
    // Dropping the last key leaves an empty object in the file; the file itself stays.
    EXPECT_EQ(readFile(m_file), "{}\n");
}

TEST_F(PreferencesStoreTest, WritesLeaveNoTemporaryFileAndArePrivate)
{
    PreferencesStore store(m_file.string());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(store.set("counter", Value(i)));
    EXPECT_EQ(folderEntries(), std::vector<std::string> { "preferences.json" });

    struct stat info { };
    ASSERT_EQ(stat(m_folder.c_str(), &info), 0);
    // The mask leaves only the permission bits. With the usual umask of 022, default modes would
    // give 0755 and 0644, so the store has to ask for the private ones.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

struct BadFileCase {
    const char* name;
    std::string contents;
};

// GoogleTest finds this by argument type and prints the case's name in place of the raw bytes of
// the object.
void PrintTo(const BadFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class PreferencesStoreBadFile : public PreferencesStoreTest, public testing::WithParamInterface<BadFileCase> { };

TEST_P(PreferencesStoreBadFile, IsKeptAsideAndDefaultsAreUsed)
{
    fs::create_directories(m_folder);
    writeFile(m_file, GetParam().contents);

    PreferencesStore store(m_file.string());
    EXPECT_TRUE(store.get("Preferences").isUndefined());
    EXPECT_TRUE(store.isWritable());

    auto entries = folderEntries();
    ASSERT_EQ(entries.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
    // name varies from run to run.
    EXPECT_EQ(entries[0].rfind("preferences.json.corrupt-", 0), 0u) << entries[0];
    EXPECT_EQ(readFile(m_folder / entries[0]), GetParam().contents);
    EXPECT_NE(log().find(entries[0]), std::string::npos) << log();

    ASSERT_TRUE(store.set("Preferences", Value("fresh")));
    // A later write creates a new preferences file and must leave the kept copy as it was.
    EXPECT_EQ(readFile(m_folder / entries[0]), GetParam().contents);
    EXPECT_EQ(PreferencesStore(m_file.string()).get("Preferences"), Value("fresh"));
}

// A file of no bytes counts as bad, and so does valid JSON whose top level is not an object. The
// binary case passes its length, 3, because its first byte is NUL and would otherwise end the
// string at once.
INSTANTIATE_TEST_SUITE_P(Cases, PreferencesStoreBadFile,
    testing::Values(BadFileCase { "Truncated", "{\"Preferences\": \"x" }, BadFileCase { "Empty", "" },
        BadFileCase { "NotAnObject", "[1, 2, 3]" }, BadFileCase { "Binary", std::string("\x00\xFF\x01", 3) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesStoreTest, SecondBadFileInTheSameSecondKeepsTheFirst)
{
    fs::create_directories(m_folder);
    writeFile(m_file, "first");
    // Constructing the store is enough to move the file away, which frees the path for the second
    // one. If the clock passes to the next second in between, the names differ anyway and the test
    // still holds.
    PreferencesStore first(m_file.string());
    writeFile(m_file, "second");
    PreferencesStore second(m_file.string());

    auto entries = folderEntries();
    ASSERT_EQ(entries.size(), 2u);
    // Compared as a set, since the sorted names need not follow the order in which the files were
    // kept.
    std::set<std::string> contents { readFile(m_folder / entries[0]), readFile(m_folder / entries[1]) };
    EXPECT_EQ(contents, (std::set<std::string> { "first", "second" }));
}

// Tests run as root, so an unreadable file is made with a folder in its place.
TEST_F(PreferencesStoreTest, UnreadableFileIsKeptAside)
{
    // This makes preferences.json itself a folder with something in it, so moving it aside has to
    // carry its contents along.
    fs::create_directories(m_file / "inner");
    PreferencesStore store(m_file.string());
    EXPECT_TRUE(store.get("x").isUndefined());

    auto entries = folderEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rfind("preferences.json.corrupt-", 0), 0u) << entries[0];
    EXPECT_TRUE(fs::is_directory(m_folder / entries[0] / "inner"));
    EXPECT_TRUE(store.set("x", Value(1)));
    EXPECT_TRUE(fs::is_regular_file(m_file));
}

// /proc files can be read but not renamed: the store must not write over what it cannot keep.
TEST_F(PreferencesStoreTest, BadFileThatCannotBeMovedIsNeverWritten)
{
    PreferencesStore store("/proc/self/status");
    EXPECT_FALSE(store.isWritable());
    EXPECT_FALSE(store.set("x", Value(1)));
    EXPECT_EQ(store.get("x"), Value(1)) << "the value is still kept for this run";
    EXPECT_NE(log().find("cannot be moved aside"), std::string::npos) << log();
}

TEST_F(PreferencesStoreTest, WriteFailureIsReportedAndLogged)
{
    fs::create_directories(m_root);
    // A regular file named config makes creating the folder below it fail even for root, whom
    // permission bits would not stop.
    writeFile(m_root / "config", "a file where the folder should be");
    PreferencesStore store(m_file.string());
    EXPECT_FALSE(store.set("x", Value(1)));
    // A false result from set() speaks of the disk only; the value stays readable in this store.
    EXPECT_EQ(store.get("x"), Value(1));
    EXPECT_NE(log().find("Preferences: cannot"), std::string::npos) << log();
}

TEST_F(PreferencesStoreTest, ConcurrentSetsAllReachTheFile)
{
    PreferencesStore store(m_file.string());
    std::vector<std::thread> threads;
    // Four threads write five keys each, none shared, so a write based on an outdated copy would
    // show as a missing key. The values tell thread and step apart: k3-4 holds 304.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 5; ++i)
                store.set("k" + std::to_string(t) + "-" + std::to_string(i), Value(t * 100 + i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    PreferencesStore reopened(m_file.string());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(reopened.get("k" + std::to_string(t) + "-" + std::to_string(i)), Value(t * 100 + i));
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string> { "preferences.json" });
}

} // namespace
