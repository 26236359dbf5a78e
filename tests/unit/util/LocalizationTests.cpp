/*
 * Checks the string tables behind the user-visible texts, from the JSON files to the filled and
 * encoded result. One group reads the real en.json and scans the source tree, so that a key used
 * in code but absent from the file fails here. The others use small tables or temporary folders to
 * pin down language choice, fallback and errors. Localization holds one table for the whole
 * process, so tests that set or load one put it back to null at their end; the next lookup then
 * loads the default folder. Tests that change environment variables put the old values back.
 */
#include "util/Localization.h"

#include "util/GUniquePtr.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <set>

namespace {

using Strings = std::vector<std::string>;

// A uniquely named directory that lives as long as the object. The destructor deletes it with all
// its contents, so files written by a test vanish even when an assertion ends it early.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        GUniquePtr<char> path(g_dir_make_tmp("px-strings-XXXXXX", nullptr));
        m_path = path.get();
    }
    ~TemporaryFolder() { std::filesystem::remove_all(m_path); }

    const std::string& path() const { return m_path; }
    // The name may lead into a subfolder, but that folder has to exist already, as opening a
    // stream creates no directories.
    void write(const std::string& name, const std::string& contents) const
    {
        // The stream is a temporary, so it is flushed and closed when this statement ends and the
        // file can be read straight after.
        std::ofstream(m_path + "/" + name) << contents;
    }

private:
    std::string m_path;
};

// Every key the host looks up, with the number of arguments its callers pass.
const std::pair<const char*, size_t> s_hostKeys[] = {
    { "general.OK", 0 },
    { "general.Cancel", 0 },
    { "general.Confirm", 0 },
    { "general.JavascriptAlert", 0 },
    { "general.ExitPlivoxDesktop", 0 },
    { "general.UnhandledExceptionAlertTitle", 0 },
    { "general.UnhandledExceptionAlertDescription", 0 },
    { "activityLog.UploadFileTooBig", 2 },
    { "incomingChatNotification.title", 2 },
    { "incomingChatNotification.subtitle", 2 },
    { "incomingChatNotification.informativeText", 2 },
    { "incomingChatNotification.acceptChat", 2 },
    { "incomingChatNotification.decline", 2 },
    { "incomingChatNotification.ignore", 2 },
    { "incomingTransferNotification.title", 2 },
    { "incomingTransferNotification.subtitle", 2 },
    { "incomingTransferNotification.informativeText", 2 },
    { "incomingTransferNotification.acceptChat", 2 },
    { "incomingTransferNotification.decline", 2 },
    { "newVisitorNotification.title", 2 },
    { "newVisitorNotification.subtitle", 2 },
    { "newVisitorNotification.informativeText", 2 },
    { "newVisitorNotification.acceptChat", 2 },
    { "newVisitorNotification.ignore", 2 },
    { "newMessageNotification.title", 2 },
    { "newMessageNotification.subtitle", 2 },
    { "newMessageNotification.informativeText", 2 },
    { "newMessageNotification.acceptChat", 2 },
    { "newMessageNotification.ignore", 2 },
    { "staffOnlineNotification.title", 2 },
    { "staffOnlineNotification.subtitle", 2 },
    { "staffOnlineNotification.informativeText", 2 },
    { "staffOnlineNotification.acceptChat", 2 },
    { "staffOnlineNotification.ignore", 2 },
    { "staffOfflineNotification.title", 2 },
    { "staffOfflineNotification.subtitle", 2 },
    { "staffOfflineNotification.informativeText", 2 },
    { "staffOfflineNotification.acceptChat", 2 },
    { "staffOfflineNotification.ignore", 2 },
    { "staffAwayNotification.title", 2 },
    { "staffAwayNotification.subtitle", 2 },
    { "staffAwayNotification.informativeText", 2 },
    { "staffAwayNotification.acceptChat", 2 },
    { "staffAwayNotification.ignore", 2 },
    { "staffBusyNotification.title", 2 },
    { "staffBusyNotification.subtitle", 2 },
    { "staffBusyNotification.informativeText", 2 },
    { "staffBusyNotification.acceptChat", 2 },
    { "staffBusyNotification.ignore", 2 },
};

// A file that does not load is recorded as a failure here, and the caller still gets an empty
// table to go on with.
StringTable bundledEnglish()
{
    std::string error;
    auto table = StringTable::load(PX_SOURCE_DIR "/resources/strings/en.json", &error);
    EXPECT_TRUE(table) << error;
    return table ? *table : StringTable {};
}

TEST(BundledStrings, HoldAFillableTextForEveryHostKey)
{
    auto table = bundledEnglish();
    for (auto [key, argumentCount] : s_hostKeys) {
        const std::string* text = table.find(key);
        ASSERT_TRUE(text) << key << " is missing from en.json";
        EXPECT_FALSE(text->empty()) << key;
        // Passes as many arguments as the real callers do. With two, a text may use {0} and {1},
        // while {2} makes the format fail and so shows a translation that asks for too much.
        Strings arguments(argumentCount, "x");
        auto result = pxStringFormat(*text, arguments);
        EXPECT_TRUE(result.succeeded()) << key << ": " << result.error;
    }
}

// The literal key of each GetString("key" ... or localizedString(table, "key" ... call.
std::vector<std::string> keysLookedUpIn(const std::string& source)
{
    // This is a plain text search, not a parser: it looks for each function name, an opening
    // parenthesis, at most one simple argument and then a string literal. Calls of another shape
    // are passed over. The keys come out grouped by function name, not in source order.
    std::vector<std::string> keys;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // The characters that may form the table argument, as in *table or m_table->x. The cast is
    // needed because isalnum is undefined for negative char values.
    auto isToken = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_*:.>-", c); };
    for (std::string_view name : { "GetString", "localizedString" }) {
        // The search resumes one character after the last hit and does not ask for a word
        // boundary, so m_localizedString counts too. localizedStringWithKey drops out below,
        // because no parenthesis follows the matched part.
        for (size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1)) {
            size_t i = at + name.size();
            auto skipSpaces = [&] {
                while (i < source.size() && isSpace(source[i]))
                    ++i;
            };
            skipSpaces();
            // The increment steps over the parenthesis in the same test. The length check has to
            // come first so that a name at the very end of the text is not read past.
            if (i >= source.size() || source[i++] != '(')
                continue;
            skipSpaces();
            // In GetString(key) this run stops at the closing parenthesis, no comma follows, and
            // the call is dropped because its key is not a literal.
            if (i < source.size() && source[i] != '"') {
                // One argument before the key (the table).
                while (i < source.size() && isToken(source[i]))
                    ++i;
                skipSpaces();
                if (i >= source.size() || source[i++] != ',')
                    continue;
                skipSpaces();
            }
            if (i >= source.size() || source[i] != '"')
                continue;
            // A literal with no closing quotation mark gives no key.
            size_t end = source.find('"', i + 1);
            if (end != std::string::npos)
                keys.push_back(source.substr(i + 1, end - i - 1));
        }
    }
    return keys;
}

TEST(BundledStrings, KeyScannerFindsLiteralKeys)
{
    // The last three calls are the ones to ignore: a variable instead of a literal, a longer
    // function name, and a name with no opening parenthesis.
    auto keys = keysLookedUpIn(R"(GetString("a.b"); GetString ( "c" , {x}); localizedString(*table, "d", {});
        m_localizedString("e", {}); GetString(key); localizedStringWithKey("f"); GetString)");
    EXPECT_EQ(keys, (std::vector<std::string> { "a.b", "c", "d", "e" }));
}

TEST(BundledStrings, HoldEveryKeyTheSourcesLookUp)
{
    auto table = bundledEnglish();
    size_t keysSeen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PX_SOURCE_DIR "/src")) {
        auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream file(entry.path());
        std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const auto& key : keysLookedUpIn(source)) {
            ++keysSeen;
            EXPECT_TRUE(table.find(key)) << key << " (" << entry.path() << ") is missing from en.json";
        }
    }
    // Puts the number of keys found into the test report; no minimum is checked.
    RecordProperty("keysSeen", static_cast<int>(keysSeen));
}

TEST(StringTableFile, RejectsWhatIsNotAnObjectAndSkipsNonStrings)
{
    std::string error;
    // Valid JSON is not enough: the top level has to be an object.
    EXPECT_FALSE(StringTable::parse("[1, 2]", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(StringTable::parse("{\"a\": ", &error));
    EXPECT_FALSE(StringTable::load("/nonexistent/en.json", &error));
    // The message from load has to name the file, so that a user can tell which one failed.
    EXPECT_NE(error.find("en.json"), std::string::npos) << error;

    // The number and the nested object are dropped without failing the parse, which leaves a table
    // of one entry. The error argument may be left out.
    auto table = StringTable::parse(R"({"a": "A", "n": 5, "o": {"x": "y"}})");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->size(), 1u);
    EXPECT_EQ(*table->find("a"), "A");
}

struct GetStringCase {
    const char* name;
    std::string key;
    Strings arguments;
    TextEncoding encoding;
    std::string expected;
};

void PrintTo(const GetStringCase& c, std::ostream* os)
{
    *os << c.name;
}

class GetStringFills : public testing::TestWithParam<GetStringCase> {
protected:
    // Installs a small table for the whole process before each case. The entry called broken asks
    // for argument 3, which no case supplies, so filling it fails.
    void SetUp() override
    {
        auto table = std::make_shared<StringTable>();
        table->set("greeting", "Hello {0}, you have {1} chats");
        table->set("bold", "<b>{0}</b> & co");
        table->set("path", "{0}/{1}?x=1");
        table->set("broken", "Only {3} here");
        Localization::setTable(table);
    }
    void TearDown() override { Localization::setTable(nullptr); }
};

TEST_P(GetStringFills, FillsAndEncodesTheWholeText)
{
    const auto& c = GetParam();
    // Lookup comes first, then filling, then encoding, so the markup of the template is escaped
    // along with the arguments.
    EXPECT_EQ(GetString(c.key, c.arguments, c.encoding), c.expected);
}

// For path the filled text is "a b/c:d?x=1", and URL encoding then gives "a b%2Fc%3Ad%3Fx%3D1". A
// missing key serves as its own template and is filled and encoded like any other. When filling
// fails, the raw template goes on to the encoding step.
INSTANTIATE_TEST_SUITE_P(Cases, GetStringFills,
    testing::Values(
        GetStringCase { "Filled", "greeting", { "Ann", "3" }, TextEncoding::None, "Hello Ann, you have 3 chats" },
        GetStringCase { "MissingKeyIsItsOwnText", "no.such.key", {}, TextEncoding::None, "no.such.key" },
        GetStringCase { "MissingKeyIsFilledToo", "key {0}", { "x" }, TextEncoding::None, "key x" },
        GetStringCase { "HTMLEscapesTemplateMarkupAndArgument", "bold", { "<i>A&B</i>" }, TextEncoding::HTML,
            "&lt;b&gt;&lt;i&gt;A&amp;B&lt;/i&gt;&lt;/b&gt; &amp; co" },
        GetStringCase {
            "URLEscapesTemplateAndArguments", "path", { "a b", "c:d" }, TextEncoding::URL, "a b%2Fc%3Ad%3Fx%3D1" },
        GetStringCase { "NoneLeavesMarkup", "bold", { "<i>" }, TextEncoding::None, "<b><i></b> & co" },
        GetStringCase { "BrokenTemplateComesBackUnfilled", "broken", { "a" }, TextEncoding::None, "Only {3} here" },
        GetStringCase { "BrokenTemplateIsStillEncoded", "broken", {}, TextEncoding::HTML, "Only {3} here" },
        GetStringCase { "BrokenMissingKey", "<{0}", {}, TextEncoding::HTML, "&lt;{0}" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GetStringFills, ScriptMethodReportsABrokenTemplate)
{
    // GetString hides a failed fill by returning the template, but this function reports it, with
    // the key in quotation marks in the message. The last argument is the encoding as a number: 0
    // for none, 1 for HTML.
    auto result = localizedStringWithKey("broken", { "a" }, 0);
    EXPECT_FALSE(result.succeeded());
    EXPECT_NE(result.error.find("\"broken\""), std::string::npos) << result.error;

    auto good = localizedStringWithKey("bold", { "x" }, 1);
    ASSERT_TRUE(good.succeeded()) << good.error;
    EXPECT_EQ(good.text, "&lt;b&gt;x&lt;/b&gt; &amp; co");
}

TEST(TextEncodingFromNumber, TakesTheIntegerValue)
{
    // The fraction is cut, not rounded, so 1.9 is HTML and 0.99 is None. Numbers without an
    // encoding, NaN and infinity also mean None.
    const std::pair<double, TextEncoding> cases[]
        = { { 0, TextEncoding::None }, { 1, TextEncoding::HTML }, { 1.9, TextEncoding::HTML }, { 2, TextEncoding::URL },
              { 2.5, TextEncoding::URL }, { 3, TextEncoding::None }, { -1, TextEncoding::None },
              { 0.99, TextEncoding::None }, { NAN, TextEncoding::None }, { INFINITY, TextEncoding::None } };
    for (auto [number, expected] : cases)
        EXPECT_EQ(textEncodingFromNumber(number), expected) << number;
}

TEST(LocalizationFolder, PrefersTheUserLanguageAndFallsBackToEnglishPerKey)
{
    TemporaryFolder folder;
    folder.write("en.json", R"({"a": "A-en", "b": "B-en"})");
    folder.write("de.json", R"({"a": "A-de"})");
    folder.write("fr.json", R"({"a": "A-fr", "b": "B-fr"})");

    std::string error;
    // There is no file for xx_YY, which is not an error, so de is the language chosen. It lacks b,
    // and that text comes from English and not from fr, the next language in the list.
    Strings languages = { "xx_YY", "de", "fr" };
    EXPECT_TRUE(Localization::loadStringsFromFolder(folder.path(), languages, &error)) << error;
    EXPECT_EQ(GetString("a"), "A-de");
    EXPECT_EQ(GetString("b"), "B-en");

    // With no languages English stands alone. The new table replaces the old one, so a is no
    // longer the German text.
    Strings none;
    EXPECT_TRUE(Localization::loadStringsFromFolder(folder.path(), none, &error)) << error;
    EXPECT_EQ(GetString("a"), "A-en");
    Localization::setTable(nullptr);
}

TEST(LocalizationFolder, SkipsACorruptLanguageFileAndSaysSo)
{
    TemporaryFolder folder;
    folder.write("en.json", R"({"a": "A-en"})");
    folder.write("de.json", "{ not json");
    folder.write("fr.json", R"({"a": "A-fr"})");

    std::string error;
    Strings languages = { "de", "fr" };
    // False here does not mean that nothing was loaded: the corrupt file is reported, and the next
    // language, fr, is in use all the same.
    EXPECT_FALSE(Localization::loadStringsFromFolder(folder.path(), languages, &error));
    EXPECT_NE(error.find("de.json"), std::string::npos) << error;
    EXPECT_EQ(GetString("a"), "A-fr");
    Localization::setTable(nullptr);
}

TEST(LocalizationFolder, WithoutAnyTableKeysShowThemselves)
{
    TemporaryFolder folder;
    std::string error;
    Strings languages = { "de" };
    EXPECT_FALSE(Localization::loadStringsFromFolder(folder.path(), languages, &error));
    // English is the base for each language, so its absence is the error to report. Lookups still
    // work and give back the key.
    EXPECT_NE(error.find("en.json"), std::string::npos) << error;
    EXPECT_EQ(GetString("general.OK"), "general.OK");
    Localization::setTable(nullptr);
}

TEST(LocalizationFolder, IgnoresLanguageNamesThatAreNotPlain)
{
    TemporaryFolder folder;
    folder.write("en.json", R"({"a": "A-en"})");
    std::filesystem::create_directory(folder.path() + "/sub");
    folder.write("sub/x.json", R"({"a": "escaped"})");

    // Both names lead to the real file sub/x.json if simply joined to the folder; the second
    // climbs out and comes back in through the folder's own name. The text "escaped" would
    // therefore show that a path was accepted as a language.
    Strings languages = { "sub/x", "../" + std::filesystem::path(folder.path()).filename().string() + "/sub/x" };
    EXPECT_TRUE(Localization::loadStringsFromFolder(folder.path(), languages));
    EXPECT_EQ(GetString("a"), "A-en");
    Localization::setTable(nullptr);
}

TEST(LocalizationLocale, OffersOnlyPlainLanguageNames)
{
    // The value is copied before the variable changes, since the pointer from g_getenv may not
    // outlive that. An empty value is treated like an unset one when it is put back.
    std::string saved = g_getenv("LANGUAGE") ? g_getenv("LANGUAGE") : "";
    g_setenv("LANGUAGE", "de_AT:../../etc/passwd:fr", TRUE);
    // The list is taken while the variable is set, and the old value returns before any
    // expectation runs, so a failure leaves no changed environment behind.
    auto languages = Localization::preferredLanguages();
    if (saved.empty())
        g_unsetenv("LANGUAGE");
    else
        g_setenv("LANGUAGE", saved.c_str(), TRUE);

    std::set<std::string> names(languages.begin(), languages.end());
    EXPECT_TRUE(names.count("de_AT"));
    // The variable names just de_AT; plain de has to be offered as well, so that a regional user
    // gets the general translation.
    EXPECT_TRUE(names.count("de"));
    EXPECT_TRUE(names.count("fr"));
    for (const auto& name : languages)
        EXPECT_EQ(name.find_first_of("./"), std::string::npos) << name;
    EXPECT_FALSE(names.count("C"));
}

TEST(LocalizationLocale, ResourcesVariableChoosesTheStringsFolder)
{
    std::string saved = g_getenv("PLIVOX_RESOURCES") ? g_getenv("PLIVOX_RESOURCES") : "";
    g_setenv("PLIVOX_RESOURCES", "/opt/px/share", TRUE);
    EXPECT_EQ(Localization::defaultStringsFolder(), "/opt/px/share/strings");
    g_unsetenv("PLIVOX_RESOURCES");
    // With the variable unset the folder is the one in the build tree. Both paths are normalized
    // as text, so dot segments make no difference and neither has to exist on disk.
    EXPECT_EQ(std::filesystem::path(Localization::defaultStringsFolder()).lexically_normal(),
        std::filesystem::path(PX_BINARY_DIR "/share/plivox-desktop/strings"));
    if (!saved.empty())
        g_setenv("PLIVOX_RESOURCES", saved.c_str(), TRUE);
}

TEST(LocalizationLocale, FirstLookupLoadsTheDefaultFolder)
{
    TemporaryFolder resources;
    std::filesystem::create_directory(resources.path() + "/strings");
    resources.write("strings/en.json", R"({"general.OK": "Okay"})");
    std::string saved = g_getenv("PLIVOX_RESOURCES") ? g_getenv("PLIVOX_RESOURCES") : "";
    g_setenv("PLIVOX_RESOURCES", resources.path().c_str(), TRUE);
    // Without a table the next lookup loads one from the default folder, so the variable must
    // already point at the temporary folder by then.
    Localization::setTable(nullptr);
    EXPECT_EQ(GetString("general.OK"), "Okay");
    // Drops the table read from the temporary folder, or later lookups would go on using its
    // texts.
    Localization::setTable(nullptr);
    if (saved.empty())
        g_unsetenv("PLIVOX_RESOURCES");
    else
        g_setenv("PLIVOX_RESOURCES", saved.c_str(), TRUE);
}

} // namespace
