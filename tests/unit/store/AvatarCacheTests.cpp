// The avatar cache in a temporary cache and config tree: file layout, URLs, refusals of
// identifiers that would leave the folder, the stored account pictures and their damage.
#include "TestFiles.h"
#include "store/AvatarCache.h"

#include "CapturedLog.h"
#include "script/MethodDispatcher.h"
#include "store/AvatarScriptMethods.h"
#include "store/PreferencesStore.h"
#include "util/Base64.h"
#include "util/GUniquePtr.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <set>

namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary tree, with the cache root and the preferences file in separate
// branches so that one can be wiped without the other. The cache is built on *preferences, and
// members are destroyed in reverse order of declaration, so cache must stay declared after
// preferences.
class AvatarCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        GUniquePtr<char> root(g_dir_make_tmp("px-avatars-XXXXXX", nullptr));
        m_root = root.get();
        // The cache root sits two levels down, so an escape upwards lands in a place we look at.
        m_cacheRoot = m_root / "home" / "cache";
        fs::create_directories(m_cacheRoot);
        m_avatars = m_cacheRoot / "com.test.app" / "avatars";
        m_preferencesFile = m_root / "config" / "preferences.json";
        reopen();
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the links some tests
    // plant need no special handling here.
    void TearDown() override { fs::remove_all(m_root); }

    // A new host: the preferences read from the file again.
    void reopen()
    {
        // The old cache goes first, because the next line destroys the PreferencesStore it was
        // built on.
        cache.reset();
        preferences = std::make_unique<PreferencesStore>(m_preferencesFile.string());
        cache = std::make_unique<AvatarCache>(
            m_cacheRoot.string(),
            [this] {
                // Counts how often the cache asks for the bundle name, so that a test can check
                // the answer is kept.
                ++bundleLookUps;
                return std::string("com.test.app");
            },
            *preferences);
    }

    // Passes the bytes with their length, so a picture holding NUL bytes is encoded whole.
    static std::string base64(const std::string& bytes)
    {
        return base64EncodedString({ reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() });
    }

    fs::path m_root;
    fs::path m_cacheRoot;
    fs::path m_avatars;
    fs::path m_preferencesFile;
    int bundleLookUps { 0 };
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<AvatarCache> cache;
};

// The cache takes its identifiers by pointer, with nullptr for a missing one, so the usual values
// are kept as objects whose address can be passed.
const std::string s_a1 = "a1";
const std::string s_17 = "17";
const std::string s_png = "png";

TEST_F(AvatarCacheTest, AStoredAvatarIsAFileUnderTheAccountFolderAndItsUrlPointsThere)
{
    // The explicit length of 10 is needed because the ninth byte is NUL; built from the bare
    // literal, the string would end after eight bytes.
    std::string picture("\x89PNG\r\n\x1a\n\0\x01", 10);
    cache->setAvatarForStaffID(&s_17, &s_a1, &s_png, base64(picture));
    fs::path file = m_avatars / "a1" / "17.png";
    EXPECT_EQ(readFile(file), picture);
    // GLib builds the expected URL from the same path, so whatever the temporary folder's name
    // needs escaped is escaped alike on both sides.
    GUniquePtr<char> expected(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    EXPECT_EQ(cache->getAvatarURLForStaffID(&s_17, &s_a1, &s_png), std::string(expected.get()));
    EXPECT_EQ(bundleLookUps, 1) << "asked once and kept";
}

TEST_F(AvatarCacheTest, TheUrlOfAnAvatarNeverStoredIsGivenAndEscaped)
{
    const std::string account = "team 1 #ä";
    auto url = cache->getAvatarURLForStaffID(&s_17, &account, &s_png);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->rfind("file://", 0), 0u);
    // Each space becomes %20, the # becomes %23 and the two UTF-8 bytes of ä become %C3%A4. Left
    // as it is, the # would start a URL fragment and cut off the file name.
    EXPECT_NE(url->find("/team%201%20%23%C3%A4/17.png"), std::string::npos) << *url;
    EXPECT_TRUE(fs::is_directory(m_avatars / account)) << "the account folder now exists";
    EXPECT_FALSE(fs::exists(m_avatars / account / "17.png"));
}

TEST_F(AvatarCacheTest, Base64IsReadLenientlyButASingleLeftoverCharacterIsRefused)
{
    CapturedLog log;
    // Without the line break and spaces this is aGVs bG8g d29y bGQ=, which decodes to "hel", "lo
    // ", "wor" and "ld".
    cache->setAvatarForStaffID(&s_17, &s_a1, &s_png, "aGVs\r\nbG8g d29y bGQ=");
    EXPECT_EQ(readFile(m_avatars / "a1" / "17.png"), "hello world");
    EXPECT_EQ(log.count("There was an error storing avatar cache data."), 0u);

    const std::string other = "18";
    // aGVs gives "hel" and leaves a single b. One character carries six bits, too few for a byte,
    // so the whole text is refused, no file appears and one error line is logged.
    cache->setAvatarForStaffID(&other, &s_a1, &s_png, "aGVsb");
    EXPECT_FALSE(fs::exists(m_avatars / "a1" / "18.png"));
    EXPECT_EQ(log.count("There was an error storing avatar cache data."), 1u);
}

TEST_F(AvatarCacheTest, ClearingAnAccountRemovesOnlyItsFolder)
{
    const std::string a2 = "a2";
    cache->setAvatarForStaffID(&s_17, &s_a1, &s_png, "AAEC");
    cache->setAvatarForStaffID(&s_17, &a2, &s_png, "AAEC");
    cache->clearAvatarCacheForAccountID(&s_a1);
    EXPECT_FALSE(fs::exists(m_avatars / "a1"));
    EXPECT_TRUE(fs::exists(m_avatars / "a2" / "17.png"));
}

TEST_F(AvatarCacheTest, AnAccountIdTooLongForAFolderUsesTheAvatarsFolderAndClearsEverything)
{
    // These two sit on either side of the limit: 999 characters still name a folder of their own,
    // while 1000 make the cache use the avatars folder itself. The wide name below takes 1998
    // bytes and still counts as 999, so the limit is on characters and not on bytes.
    const std::string longest(999, 'x');
    const std::string tooLong(1000, 'x');
    // 999 characters of two bytes each still name a folder (it cannot be made, and that is ignored).
    const std::string wide = [] {
        std::string text;
        for (int i = 0; i < 999; ++i)
            text += "\xc3\xa4";
        return text;
    }();
    EXPECT_EQ(cache->getAvatarURLForStaffID(&s_17, &wide, &s_png)->find("/avatars/17.png"), std::string::npos);

    cache->setAvatarForStaffID(&s_17, &s_a1, &s_png, "AAEC");
    cache->setAvatarForStaffID(&s_17, &tooLong, &s_png, "AAEC");
    EXPECT_TRUE(fs::exists(m_avatars / "17.png"));
    EXPECT_EQ(cache->getAvatarURLForStaffID(&s_17, &longest, &s_png)->find("/avatars/17.png"), std::string::npos);
    // The name resolves to the avatars folder itself, so clearing it also takes a1 and its picture
    // along.
    cache->clearAvatarCacheForAccountID(&tooLong);
    EXPECT_FALSE(fs::exists(m_avatars));
}

TEST_F(AvatarCacheTest, AMissingAccountIdUsesTheAvatarsFolder)
{
    // A null account is not the same as an empty one: null falls back to the avatars folder, while
    // an empty string is refused, as the next test checks.
    cache->setAvatarForStaffID(&s_17, nullptr, &s_png, "AAEC");
    EXPECT_TRUE(fs::exists(m_avatars / "17.png"));
}

TEST_F(AvatarCacheTest, IdentifiersThatWouldLeaveTheFolderAreRefusedByEveryOperation)
{
    // The strings with a NUL are built with a length so that the NUL is part of the value. A C
    // file call would stop there and take "a\0b" for "a".
    const std::string bad[] = { "..", ".", "", "a/b", "../x", "/etc", std::string("a\0b", 3), std::string("\0", 1) };
    for (auto& value : bad) {
        SCOPED_TRACE(testing::PrintToString(value));
        // Puts the bad value in one place at a time and keeps the other two valid, so a refusal
        // can only be due to that place.
        for (int position = 0; position < 3; ++position) {
            SCOPED_TRACE(position == 0 ? "as account" : position == 1 ? "as staff" : "as type");
            // Each round starts from an empty cache, so the snapshot below does not depend on the
            // round before.
            fs::remove_all(m_cacheRoot);
            fs::create_directories(m_cacheRoot);
            // Something to lose on each side of the cache folder.
            cache->setAvatarForStaffID(&s_17, &s_a1, &s_png, "AAEC");
            cache->setAvatarForStaffID(&s_17, nullptr, &s_png, "AAEC");
            // The snapshot covers the whole temporary root and not just the avatars folder, so
            // that a file written or removed further up shows as well.
            auto before = treeOf(m_root);

            const std::string* account = position == 0 ? &value : &s_a1;
            const std::string* staff = position == 1 ? &value : &s_17;
            const std::string* type = position == 2 ? &value : &s_png;
            // This decodes to six bytes, 0 to 5, unlike the three bytes already stored. Had the
            // call overwritten a1/17.png, the content check below would notice.
            cache->setAvatarForStaffID(staff, account, type, "AAECAwQF");
            EXPECT_FALSE(cache->getAvatarURLForStaffID(staff, account, type));
            // The account comes first here, while the two calls above take the staff ID first.
            cache->setAccountAvatarForAccountID(account, staff, type);
            EXPECT_FALSE(cache->avatarURLForAccountID(account));
            // Clearing takes an account alone. In the other two positions that account is the
            // valid a1, whose folder would rightly be removed and change the tree.
            if (position == 0)
                cache->clearAvatarCacheForAccountID(account);
            EXPECT_EQ(treeOf(m_root), before);
            EXPECT_EQ(readFile(m_avatars / "a1" / "17.png"), std::string("\0\1\2", 3));
            EXPECT_TRUE(preferences->get("AccountAvatars2").isUndefined());
        }
    }
}

// Another process of the user can plant links in the cache folder; none is gone through.
TEST_F(AvatarCacheTest, AFolderOfOursThatIsALinkIsNeverGoneThrough)
{
    // The link takes the place of the bundle folder, the avatars folder and the account folder in
    // turn.
    const char* planted[] = { "com.test.app", "com.test.app/avatars", "com.test.app/avatars/a1" };
    for (const char* at : planted) {
        SCOPED_TRACE(at);
        fs::remove_all(m_cacheRoot);
        // Removed and rebuilt for every level, so that the snapshot and the file contents start
        // the same each time.
        fs::remove_all(m_root / "outside");
        fs::create_directories(m_cacheRoot);
        // What the link leads to holds what each level would hold, so any write, read or removal
        // through it shows.
        fs::path outside = m_root / "outside";
        fs::create_directories(outside / "a1");
        fs::create_directories(outside / "avatars" / "a1");
        for (const fs::path& file :
            { outside / "17.png", outside / "a1" / "17.png", outside / "avatars" / "a1" / "17.png" })
            std::ofstream(file) << "not the cache's";
        // For a1's picture, a link at com.test.app would lead to outside/avatars/a1/17.png, one at
        // avatars to outside/a1/17.png, and one at a1 to outside/17.png. Those are the three files
        // written above.
        fs::path link = m_cacheRoot / at;
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(outside, link);
        auto before = treeOf(outside);

        cache->setAvatarForStaffID(&s_17, &s_a1, &s_png, "AAEC");
        // When only a1 is the link, the avatars folder is a real one and this picture may be
        // stored there. The comparison is therefore limited to the outside tree.
        cache->setAvatarForStaffID(&s_17, nullptr, &s_png, "AAEC");
        EXPECT_FALSE(cache->getAvatarURLForStaffID(&s_17, &s_a1, &s_png));
        cache->setAccountAvatarForAccountID(&s_a1, &s_17, &s_png);
        EXPECT_FALSE(cache->avatarURLForAccountID(&s_a1));
        EXPECT_TRUE(preferences->get("AccountAvatars2").isUndefined());
        // The two removals come last, as they may take the planted link away and the calls before
        // them need it in place.
        cache->clearAvatarCacheForAccountID(&s_a1);
        cache->clearData();

        EXPECT_EQ(treeOf(outside), before);
        for (const fs::path& file :
            { outside / "17.png", outside / "a1" / "17.png", outside / "avatars" / "a1" / "17.png" })
            EXPECT_EQ(readFile(file), "not the cache's") << file;
    }
}

TEST_F(AvatarCacheTest, AStaffAvatarThatIsALinkIsNeitherAnsweredNorTakenAsTheAccountPicture)
{
    // The target lies outside the cache root, so showing it as an avatar or copying it into the
    // preferences would expose a file the cache does not own.
    fs::path secret = m_root / "secret.png";
    std::ofstream(secret) << "another file of the user";
    fs::create_directories(m_avatars / "a1");
    fs::create_symlink(secret, m_avatars / "a1" / "17.png");

    EXPECT_FALSE(cache->getAvatarURLForStaffID(&s_17, &s_a1, &s_png));
    cache->setAccountAvatarForAccountID(&s_a1, &s_17, &s_png);
    EXPECT_TRUE(preferences->get("AccountAvatars2").isUndefined());
    EXPECT_FALSE(cache->avatarURLForAccountID(&s_a1));

    // Storing the avatar replaces the link, not what it leads to.
    cache->setAvatarForStaffID(&s_17, &s_a1, &s_png, "AAEC");
    EXPECT_EQ(readFile(secret), "another file of the user");
    EXPECT_FALSE(fs::is_symlink(m_avatars / "a1" / "17.png"));
    // The same call that was refused above now works, because 17.png has become a regular file
    // holding the bytes 0, 1 and 2.
    cache->setAccountAvatarForAccountID(&s_a1, &s_17, &s_png);
    EXPECT_EQ(cache->avatarURLForAccountID(&s_a1), "data:image/png;base64, AAEC");
}

TEST_F(AvatarCacheTest, TheAccountPictureIsADataUrlThatOutlivesTheFilesAndARestart)
{
    std::string picture;
    // 200 bytes make 268 base64 characters, enough for four full lines of 64 and a rest of 12. The
    // values 0 to 199 include NUL and bytes above 127, which text handling could damage.
    for (int i = 0; i < 200; ++i)
        picture += static_cast<char>(i);
    cache->setAvatarForStaffID(&s_17, &s_a1, &s_png, base64(picture));
    cache->setAccountAvatarForAccountID(&s_a1, &s_17, &s_png);
    auto url = cache->avatarURLForAccountID(&s_a1);
    ASSERT_TRUE(url);
    const std::string prefix = "data:image/png;base64, ";
    ASSERT_EQ(url->rfind(prefix, 0), 0u) << *url;
    // The prefix ends with a space after the comma, so the encoded text begins right behind it and
    // its first line break falls at offset 64.
    std::string encoded = url->substr(prefix.size());
    EXPECT_EQ(encoded.substr(64, 2), "\r\n") << "broken into lines of 64";
    auto decoded = dataFromBase64String(encoded);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), picture);

    // With the files deleted and the preferences read again from disk, the same URL can only come
    // from the preferences file.
    cache->clearData();
    EXPECT_FALSE(fs::exists(m_avatars));
    reopen();
    EXPECT_EQ(cache->avatarURLForAccountID(&s_a1), url);
}

TEST_F(AvatarCacheTest, AnAccountPictureNeverCachedChangesNothing)
{
    cache->setAvatarForStaffID(&s_17, &s_a1, &s_png, "AAEC");
    cache->setAccountAvatarForAccountID(&s_a1, &s_17, &s_png);
    auto before = cache->avatarURLForAccountID(&s_a1);
    const std::string jpeg = "jpeg";
    // Staff 17 has a png in the cache but no jpeg, so there is nothing to take and a1 keeps the
    // picture it had.
    cache->setAccountAvatarForAccountID(&s_a1, &s_17, &jpeg);
    EXPECT_EQ(cache->avatarURLForAccountID(&s_a1), before);
    const std::string a2 = "a2";
    EXPECT_FALSE(cache->avatarURLForAccountID(&a2));
}

TEST_F(AvatarCacheTest, ADamagedPictureStoreIsIgnoredWithOneLineAndTheOtherPreferencesStay)
{
    // The damage sits at a different depth each time: the whole store is text, the picture data is
    // plain text, the entry is a list, and the type is a number.
    const char* damaged[] = {
        R"({"Preferences": "keep me", "AccountAvatars2": "not a dictionary"})",
        R"({"Preferences": "keep me", "AccountAvatars2": {"a1": {"data": "plain text", "type": "png"}}})",
        R"({"Preferences": "keep me", "AccountAvatars2": {"a1": [1, 2]}})",
        R"({"Preferences": "keep me", "AccountAvatars2": {"a1": {"data": {"$bytes": "AAEC"}, "type": 7}}})",
    };
    for (auto* text : damaged) {
        SCOPED_TRACE(text);
        fs::create_directories(m_preferencesFile.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // reopen() reads it.
        std::ofstream(m_preferencesFile) << text;
        reopen();
        Log::ensureInitialized(); // its opening lines are not the cache's
        CapturedLog log;
        EXPECT_FALSE(cache->avatarURLForAccountID(&s_a1));
        // Asked a second time to check that the damage is not reported again. Capturing began
        // after reopen(), so the one line counted below was written by these look-ups.
        EXPECT_FALSE(cache->avatarURLForAccountID(&s_a1));
        EXPECT_EQ(log.count("AccountAvatars2"), 1u);
        EXPECT_EQ(log.lines.size(), 1u);

        // A new picture replaces the damaged one; the page's preferences stay.
        cache->setAvatarForStaffID(&s_17, &s_a1, &s_png, "AAEC");
        cache->setAccountAvatarForAccountID(&s_a1, &s_17, &s_png);
        // Reads the file again, so the checks below see what was saved and not what the old
        // objects held in memory.
        reopen();
        EXPECT_EQ(cache->avatarURLForAccountID(&s_a1), "data:image/png;base64, AAEC");
        EXPECT_EQ(preferences->get("Preferences"), Value("keep me"));
    }
}

TEST_F(AvatarCacheTest, WithoutACacheFolderNothingIsStoredOrAnswered)
{
    // This second cache shares the fixture's preferences but not its cache root. SetUp creates
    // that root without a bundle folder, so it has to be still empty at the end.
    AvatarCache none(
        "", [] { return std::string("com.test.app"); }, *preferences);
    none.setAvatarForStaffID(&s_17, &s_a1, &s_png, "AAEC");
    EXPECT_FALSE(none.getAvatarURLForStaffID(&s_17, &s_a1, &s_png));
    none.clearData();
    EXPECT_TRUE(fs::is_empty(m_cacheRoot));
}

TEST_F(AvatarCacheTest, TheRowsReachTheCache)
{
    MethodDispatcher methods;
    bindAvatarMethods(methods, *cache);
    // Calls a row the way the page would. The name must exist in MethodTable, since its index is
    // dereferenced unchecked, and no row may leave an exception for the page.
    auto dispatch = [&](const char* name, std::vector<MethodCall::Argument> arguments) {
        MethodCall call(*MethodTable::indexOf(name), std::move(arguments));
        Value result = methods.dispatch(call);
        EXPECT_FALSE(call.scriptException()) << name;
        return result;
    };
    using S = std::string;
    EXPECT_TRUE(dispatch("setStaffAvatar", { S("17"), S("a1"), S("png"), S("AAEC") }).isUndefined());
    EXPECT_TRUE(dispatch("getAvatarURL", { S("17"), S("a1"), S("png") }).isString());
    EXPECT_TRUE(dispatch("setAccountAvatar", { S("a1"), S("17"), S("png") }).isUndefined());
    EXPECT_EQ(dispatch("getAccountAvatarSrc", { S("a1") }), Value("data:image/png;base64, AAEC"));
    EXPECT_TRUE(dispatch("clearAvatarCacheForAccountID", { S("a1") }).isUndefined());
    EXPECT_FALSE(fs::exists(m_avatars / "a1"));
    // A missing staff ID is refused: no value.
    EXPECT_TRUE(dispatch("getAvatarURL", { MethodCall::MissingString(), S("a1"), S("png") }).isUndefined());
}

} // namespace
