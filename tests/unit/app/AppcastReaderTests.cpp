/*
 * Checks how an update feed held in memory becomes a verdict: a newer version, up to date, or
 * unreadable with a reason. Small builders wrap item XML in a feed, and a helper hands its bytes
 * to the reader with 4.2.0 as the running version unless told otherwise. The tests, largely tables
 * of cases, compare the outcome, the version chosen and the reason or note. For feeds that declare
 * a document type, a counter hooked into libxml2's allocator also measures the peak memory of the
 * parse. Its totals are shared by the whole process, so only one may live at a time, and it must
 * exist before the parse it measures.
 */
#include "app/AppcastReader.h"

#include "util/GUniquePtr.h"
#include "util/UTF8.h"

#include <atomic>
#include <glib.h>
#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>
#include <string>

namespace {

// The size goes along with the pointer, so feeds with zero bytes inside, such as the binary and
// UTF-16 cases, reach the reader whole.
AppcastVerdict read(const std::string& feed, const std::string& running = "4.2.0")
{
    return readAppcast({ reinterpret_cast<const uint8_t*>(feed.data()), feed.size() }, running);
}

// The root declares the u prefix, so items need no declaration of their own. They are inserted as
// raw XML without escaping, which lets a case put an undeclared entity in on purpose.
std::string feedWith(const std::string& items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:u="http://example.test/update-feed"><channel><title>Plivox Desktop</title>)"
        + items + "</channel></rss>";
}

// u:version stays 1234 whatever version is given. A reader that compared this number with the
// running 4.2.0 would call each such item newer and fail the "same" and "older" cases.
std::string item(const std::string& version, const std::string& link = "https://plivox.example/download")
{
    return "<item><title>Plivox Desktop " + version + "</title><link>" + link
        + "</link><enclosure url=\"https://plivox.example/pd.tar.gz\" u:version=\"1234\" u:shortVersionString=\""
        + version + "\" length=\"1\" type=\"application/octet-stream\"/></item>";
}

// The most the XML library holds at once while one lives, counted from its start.
class XMLMemoryPeak {
public:
    // The old functions are saved before the counting ones go in, so the destructor can restore
    // them. A block allocated earlier may be freed while this lives, and the reverse, so the saved
    // functions must also work on malloc's heap. Such an early block lowers the count without
    // having raised it, which is why the totals are signed.
    XMLMemoryPeak()
    {
        xmlMemGet(&m_free, &m_malloc, &m_realloc, &m_strdup);
        s_current = 0;
        s_peak = 0;
        xmlMemSetup(release, allocate, reallocate, duplicate);
    }
    ~XMLMemoryPeak() { xmlMemSetup(m_free, m_malloc, m_realloc, m_strdup); }
    XMLMemoryPeak(const XMLMemoryPeak&) = delete;
    XMLMemoryPeak& operator=(const XMLMemoryPeak&) = delete;

    static long long peak() { return s_peak; }

private:
    // The peak only rises: changes of +100, +50 and -50 leave the current total at 100 and the
    // peak at 150.
    static void count(long long change)
    {
        long long now = s_current += change;
        if (now > s_peak)
            s_peak = now;
    }
    // The size has to be read before the block is freed. Usable size, which can exceed the size
    // asked for, is used on both sides so that an allocation and its release cancel out. For null
    // it is 0, so freeing null changes nothing.
    static void release(void* memory)
    {
        count(-static_cast<long long>(malloc_usable_size(memory)));
        free(memory);
    }
    static void* allocate(size_t size)
    {
        void* memory = malloc(size);
        count(static_cast<long long>(malloc_usable_size(memory)));
        return memory;
    }
    // The old size is taken first because realloc may free the old block. Only the difference is
    // counted: growing from 100 usable bytes to 160 adds 60. When realloc fails the old block
    // lives on, so the total stays as it was.
    static void* reallocate(void* memory, size_t size)
    {
        long long before = static_cast<long long>(malloc_usable_size(memory));
        void* moved = realloc(memory, size);
        if (moved)
            count(static_cast<long long>(malloc_usable_size(moved)) - before);
        return moved;
    }
    static char* duplicate(const char* text)
    {
        char* copy = strdup(text);
        count(static_cast<long long>(malloc_usable_size(copy)));
        return copy;
    }

    // Static because libxml2's hooks are plain function pointers with no argument through which an
    // object could be passed.
    static inline std::atomic<long long> s_current { 0 };
    static inline std::atomic<long long> s_peak { 0 };
    xmlFreeFunc m_free {};
    xmlMallocFunc m_malloc {};
    xmlReallocFunc m_realloc {};
    xmlStrdupFunc m_strdup {};
};

std::string repeated(const std::string& text, size_t times)
{
    std::string result;
    result.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

TEST(AppcastReader, DottedVersionsCompareByTheirNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Missing parts count as zero, so 4.2 equals 4.2.0. Parts compare as numbers: 4.10 is above
    // 4.9.9 because 10 is above 9, where comparing text would give the opposite.
    const Case cases[] = {
        { "4.2.10", "4.2.9", 1 },
        { "4.2", "4.2.0", 0 },
        { "4.10", "4.9.9", 1 },
        { "3.99", "4", -1 },
        { "007", "7", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        auto a = parseDottedVersion(c.a);
        auto b = parseDottedVersion(c.b);
        ASSERT_TRUE(a && b);
        int order = compareVersions(*a, *b);
        // Only the sign of the comparison matters: a result of 5 becomes 1, -3 becomes -1, and 0
        // stays 0.
        EXPECT_EQ((order > 0) - (order < 0), c.order);
    }
    // The last entry is all digits but does not fit in 64 bits; it must be refused, not wrapped
    // into some smaller number.
    for (const char* bad : { "", "4.", ".4", "4..2", "4.2b", "v4", "4.-1", "4 .2", "99999999999999999999" })
        EXPECT_FALSE(parseDottedVersion(bad)) << bad;
}

TEST(AppcastReader, OffersOnlyANewerVersionWithAnHttpsPage)
{
    struct Case {
        const char* name;
        std::string feed;
        AppcastVerdict::Outcome outcome;
        const char* version;
    };
    using enum AppcastVerdict::Outcome;
    // The last two rows hold a version newer than 4.2.0 whose page is not https. They must come
    // out as unreadable, neither offered nor reported as up to date.
    const Case cases[] = {
        { "newer", feedWith(item("4.3")), NewerVersion, "4.3" },
        { "same", feedWith(item("4.2")), UpToDate, "4.2" },
        { "older", feedWith(item("4.1.9")), UpToDate, "4.1.9" },
        { "newest of several, in any order", feedWith(item("4.2.1") + item("5.0") + item("4.9")), NewerVersion, "5.0" },
        { "an item without a number is skipped", feedWith(item("beta") + item("4.2.5")), NewerVersion, "4.2.5" },
        { "version as an element", feedWith("<item><version>4.4</version><link>https://p.example/</link></item>"),
            NewerVersion, "4.4" },
        { "plain http download page", feedWith(item("4.3", "http://plivox.example/download")), Unreadable, "" },
        { "script download page", feedWith(item("4.3", "javascript:alert(1)")), Unreadable, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verdict = read(c.feed);
        EXPECT_EQ(verdict.outcome, c.outcome) << verdict.reason;
        // An unreadable verdict is judged by its outcome alone here, so the empty version in those
        // rows is not compared.
        if (c.outcome != Unreadable) {
            EXPECT_EQ(verdict.newest.version, c.version);
        }
    }
}

TEST(AppcastReader, FeedsWithNothingUsableSayWhy)
{
    struct Case {
        const char* name;
        std::string feed;
        const char* reason;
    };
    // The binary row gives its length because a plain C string would end at the first zero byte.
    // The cut at 120 bytes falls inside the channel's title, before any item.
    const Case cases[] = {
        { "not XML", "<html><body>Bad gateway", "not XML" },
        { "empty", "", "not XML" },
        { "binary", std::string("\x1f\x8b\x08\x00\x00", 5), "not XML" },
        { "cut short", feedWith(item("4.3")).substr(0, 120), "not XML" },
        { "an entity nothing declares", feedWith(item("4.3", "https://p.example/&e;")), "not XML" },
        { "no items", feedWith(""), "no items" },
        { "versions that are not numbers", feedWith(item("4.3-beta") + item("latest")), "version made of numbers" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verdict = read(c.feed);
        EXPECT_EQ(verdict.outcome, AppcastVerdict::Outcome::Unreadable);
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
    }
}

// If the entity were resolved, the text of a local file would stand where the version is read.
TEST(AppcastReader, EntitiesAndExternalDocumentsAreNotFollowed)
{
    std::string feed = R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY v SYSTEM "file:///etc/hostname">]>
<rss><channel><item><version>&v;</version><link>https://p.example/</link></item></channel></rss>)";
    auto verdict = read(feed);
    EXPECT_EQ(verdict.outcome, AppcastVerdict::Outcome::Unreadable);
}

TEST(AppcastReader, AFeedThatDeclaresADocumentTypeIsRefusedBeforeAnythingExpands)
{
    // One 10,000-character entity referenced 10,000 times: 40 KB that would read as 100 MB.
    std::string references = repeated("&e;", 10000);
    // The version is plain text and newer than 4.2.0, so a reader that accepted this document
    // would have something to offer. The references stand in both the title and the link, so
    // expanding either one would show in the memory peak.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e \"" + std::string(10000, 'x') + "\">]>"
        + "<rss><channel><item><title>" + references + "</title><version>5.0</version><link>https://p.example/"
        + references + "</link></item></channel></rss>";
    std::string body = "<rss><channel><item><title>&v;</title><version>5.0</version><link>https://p.example/&v;</link>"
                       "</item></channel></rss>";
    gsize utf16Size = 0;
    // Converting to UTF-16LE writes no byte order mark, so the case below puts one in front; the
    // XML declaration names no encoding. The size is kept because the converted text is full of
    // zero bytes.
    GUniquePtr<char> utf16(g_convert(
        laughs.data(), static_cast<gssize>(laughs.size()), "UTF-16LE", "UTF-8", nullptr, &utf16Size, nullptr));
    struct Case {
        const char* name;
        std::string feed;
    };
    const Case cases[] = {
        { "internal entity referenced 10,000 times", laughs },
        { "the same in UTF-16", std::string("\xFF\xFE", 2) + std::string(utf16.get(), utf16Size) },
        { "parameter entity",
            R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY % p "<!ENTITY v 'laugh'>"> %p;]>)" + body },
        { "external entity",
            R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY v SYSTEM "file:///etc/passwd">]>)" + body },
        { "external parameter entity",
            R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY % d SYSTEM "file:///etc/passwd"> %d;]>)" + body },
        { "external subset", R"(<?xml version="1.0"?><!DOCTYPE rss SYSTEM "file:///etc/passwd">)" + body },
        { "document type without entities", R"(<!DOCTYPE rss>)" + feedWith(item("5.0")) },
        { "document type with an empty subset", R"(<!DOCTYPE rss []>)" + feedWith(item("5.0")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, before the read, so the peak starts from zero and belongs to
        // this feed alone.
        XMLMemoryPeak memory;
        auto verdict = read(c.feed);
        EXPECT_EQ(verdict.outcome, AppcastVerdict::Outcome::Unreadable);
        EXPECT_NE(verdict.reason.find("declares a document type"), std::string::npos) << verdict.reason.substr(0, 200);
        // The bounds on the reason and on the item's texts show that no expanded entity text got
        // into the verdict.
        EXPECT_LT(verdict.reason.size(), 200u);
        EXPECT_LT(
            verdict.newest.title.size() + verdict.newest.version.size() + verdict.newest.downloadPage.size(), 200u);
        // The parse holds a few times the feed at most, never its expansion.
        EXPECT_LT(memory.peak(), 4 * 1024 * 1024);
    }
}

TEST(AppcastReader, TextsTakenFromTheFeedAreBounded)
{
    // The address prefix is 23 bytes. With the bound of 2048 this page has 2071 bytes, while the
    // longest allowed one has 2025 letters after the prefix and meets the bound exactly.
    std::string longPage = "https://plivox.example/" + std::string(AppcastItem::maxDownloadPageBytes, 'p');
    std::string longestPage = "https://plivox.example/"
        + std::string(AppcastItem::maxDownloadPageBytes - std::string("https://plivox.example/").size(), 'p');
    // Eight parts of 18 digits: numbers, but no version is that long.
    std::string longVersion = repeated("000000000000000009.", 7) + "000000000000000009";
    auto titled = [](const std::string& title) {
        return feedWith(
            "<item><title>" + title + "</title><version>5.0</version><link>https://p.example/</link></item>");
    };
    struct Case {
        const char* name;
        std::string feed;
        AppcastVerdict::Outcome outcome;
        const char* version;
        const char* said; // in the reason or the note
    };
    using enum AppcastVerdict::Outcome;
    // The long version is 151 characters and its first part equals 9, so 4.3 can win only if the
    // long one is skipped. The title of 5000 three-byte characters is 15,000 bytes; a cut at a
    // byte count could split a character, hence the UTF-8 check below.
    const Case cases[] = {
        { "download page over the bound", feedWith(item("5.0", longPage)), Unreadable, "", "longer than 2048 bytes" },
        { "download page at the bound", feedWith(item("5.0", longestPage)), NewerVersion, "5.0", "" },
        { "version over the bound is not one", feedWith(item(longVersion) + item("4.3")), NewerVersion, "4.3", "" },
        { "long title is cut", titled(repeated("\xE2\x82\xAC", 5000)), NewerVersion, "5.0", "title was cut" },
        { "short title stays", titled("Plivox Desktop 5.0"), NewerVersion, "5.0", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verdict = read(c.feed);
        EXPECT_EQ(verdict.outcome, c.outcome) << verdict.reason.substr(0, 200);
        EXPECT_EQ(verdict.newest.version, c.version);
        EXPECT_LE(verdict.newest.title.size(), AppcastItem::maxTitleBytes);
        EXPECT_TRUE(isValidUTF8(verdict.newest.title));
        EXPECT_LE(verdict.newest.downloadPage.size(), AppcastItem::maxDownloadPageBytes);
        EXPECT_LT(verdict.reason.size(), 200u);
        // Joined because a refusal explains itself in the reason and a cut title in the note.
        // Where a case expects no text, both must be empty.
        std::string said = verdict.reason + verdict.note;
        if (*c.said)
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
    }
    // The loop checks only the page's size; this shows that a page exactly at the bound comes back
    // unchanged.
    EXPECT_EQ(read(feedWith(item("5.0", longestPage))).newest.downloadPage, longestPage);
}

TEST(AppcastReader, AFeedAsThePublisherWritesItAndEachShapeOfVersionStillRead)
{
    // Holds numbers that must not be taken for the version: the u:version values 4310 and 4300,
    // and a minimum system version of 5.15, which is above 4.3.1. The &rsquo; inside CDATA is
    // plain text to the parser, so it does not count as an undeclared entity.
    const std::string published = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:u="http://example.test/update-feed" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel>
    <title>Plivox Desktop Changelog</title>
    <link>https://updates.plivox.example/appcast-pdfm.php?product=pdfmautoupdate&amp;platform=linux&amp;buildtype=stable</link>
    <description>Most recent changes with links to updates.</description>
    <language>en</language>
    <item>
      <title>Plivox Desktop 4.3.1</title>
      <description><![CDATA[<h2>What&rsquo;s new</h2><ul><li>Faster start</li><li>Fixes &amp; more</li></ul>]]></description>
      <pubDate>Tue, 01 Dec 2026 10:00:00 +0000</pubDate>
      <link>https://www.plivox.example/desktop/download?v=4.3.1&amp;os=linux</link>
      <u:minimumSystemVersion>5.15</u:minimumSystemVersion>
      <enclosure url="https://downloads.plivox.example/plivox-desktop-4.3.1.tar.gz" u:version="4310"
        u:shortVersionString="4.3.1" length="48213344" type="application/octet-stream"
        u:edSignature="c2lnbmF0dXJl"/>
    </item>
    <item>
      <title>Plivox Desktop 4.3.0</title>
      <pubDate>Mon, 02 Nov 2026 10:00:00 +0000</pubDate>
      <link>https://www.plivox.example/desktop/download?v=4.3.0</link>
      <enclosure url="https://downloads.plivox.example/plivox-desktop-4.3.0.tar.gz" u:version="4300"
        u:shortVersionString="4.3.0" length="48100000" type="application/octet-stream"/>
    </item>
  </channel>
</rss>
)";
    auto verdict = read(published);
    ASSERT_EQ(verdict.outcome, AppcastVerdict::Outcome::NewerVersion) << verdict.reason;
    EXPECT_EQ(verdict.newest.version, "4.3.1");
    EXPECT_EQ(verdict.newest.title, "Plivox Desktop 4.3.1");
    // The link is written with &amp; in the feed and must come back with a single plain ampersand.
    EXPECT_EQ(verdict.newest.downloadPage, "https://www.plivox.example/desktop/download?v=4.3.1&os=linux");
    EXPECT_EQ(verdict.note, "");

    struct Case {
        const char* name;
        std::string item;
    };
    // The enclosure row has no link element, so its download page can only come from the
    // enclosure's url. That is why the check below looks for the shared address prefix instead of
    // one exact page.
    const Case shapes[] = {
        { "element", "<item><u:shortVersionString>4.4</u:shortVersionString><link>https://p.example/</link></item>" },
        { "enclosure attribute",
            R"(<item><enclosure url="https://p.example/pd.tar.gz" u:shortVersionString="4.4"/></item>)" },
        { "both",
            R"(<item><u:shortVersionString>4.4</u:shortVersionString><link>https://p.example/</link>)"
            R"(<enclosure url="https://p.example/pd.tar.gz" u:version="4400" u:shortVersionString="4.4"/></item>)" },
    };
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.name);
        auto shaped = read(feedWith(c.item));
        EXPECT_EQ(shaped.outcome, AppcastVerdict::Outcome::NewerVersion) << shaped.reason;
        EXPECT_EQ(shaped.newest.version, "4.4");
        EXPECT_NE(shaped.newest.downloadPage.find("https://p.example/"), std::string::npos);
    }
}

} // namespace
