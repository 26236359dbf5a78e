// The update checker against a local HTTPS server with a test certificate authority: what it
// offers and what it only logs, for feeds newer, the same, older, malformed, unreachable,
// redirected and far too large.
#include "app/UpdateFeed.h"

#include "CapturedLog.h"
#include "FailingAllocations.h"
#include "HttpsTestServer.h"
#include "MainLoopTesting.h"
#include "util/GUniquePtr.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs UpdateFeed checks against a local HTTPS server and judges each by the verdict given to the
// finished handler, the items passed to the offer callback and the lines captured from the log.
// The fixture keeps one server for the whole suite and a fresh folder for each test; a feed's
// bytes are written to that folder and the URL's query tells the server which file to send.
// Verdicts arrive through the main loop, so a test has to run it after starting a check. The last
// tests destroy a checker with its check pending and cancel a fetch that gets no answer.
std::string feedWith(const std::string& version)
{
    return R"(<?xml version="1.0" encoding="utf-8"?><rss version="2.0"><channel><item><title>Plivox Desktop )" + version
        + "</title><link>https://plivox.example/download</link><enclosure url=\"https://plivox.example/x\" "
        + "shortVersionString=\"" + version + "\"/></item></channel></rss>";
}

// Percent-encodes everything but unreserved characters, so a whole path or URL can stand as one
// query value: "/" becomes %2F and "&" becomes %26, which keeps a nested URL's own query from
// splitting the outer one.
std::string escaped(const std::string& text)
{
    GUniquePtr<char> value(g_uri_escape_string(text.c_str(), nullptr, FALSE));
    return value.get();
}

class UpdateFeedTest : public testing::Test {
protected:
    // The server is shared by the suite's tests, so nothing a test does may change how it answers
    // the next one; what it sends is chosen by each URL.
    static void SetUpTestSuite() { s_server = new HttpsTestServer(); }
    static void TearDownTestSuite() { delete std::exchange(s_server, nullptr); }

    void SetUp() override
    {
        // The server's certificates come from a test authority, which the client has to know of
        // before a check begins.
        setenv("PLIVOX_EXTRA_CA_FILE", s_server->caFile().c_str(), 1);
        char folderTemplate[] = "/tmp/px-feed-XXXXXX";
        ASSERT_TRUE(mkdtemp(folderTemplate));
        m_folder = folderTemplate;
    }
    void TearDown() override
    {
        unsetenv("PLIVOX_EXTRA_CA_FILE");
        fs::remove_all(m_folder);
    }

    // A URL on the good server answering with these bytes.
    std::string served(const std::string& body, const std::string& name = "feed.xml")
    {
        // A second body under the same name overwrites the first, so URLs that are prepared
        // together and fetched later each need a name of their own.
        std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << body;
        return s_server->origin("good") + "/appcast-pdfm.php?file=" + escaped(path);
    }

    // The verdict stays empty when the check did not finish in time. The offers are filled in only
    // by the overload that makes its own checker; a test that brings a checker collects them in
    // its own callback.
    struct Result {
        std::optional<AppcastVerdict> verdict;
        std::vector<std::string> offered;
    };

    // Runs one check on the caller's checker and keeps the main loop going until the verdict
    // arrives or the limit passes. Each call installs its own finished handler in place of the
    // last, so one checker can be used for several checks in a row.
    Result check(UpdateFeed& feed, const std::string& url)
    {
        Result result;
        feed.setFinishedHandler([&](const AppcastVerdict& verdict) { result.verdict = verdict; });
        feed.checkNow(url);
        runMainLoopUntil([&] { return result.verdict.has_value(); }, 30000);
        return result;
    }

    Result check(const std::string& url)
    {
        Result result;
        UpdateFeed feed(url, "4.2.0", [&](const AppcastItem& item) { result.offered.push_back(item.version); });
        // The URL already went to the constructor, so none is passed here.
        Result done = check(feed, {});
        // The callback collected the offers in the outer result while the verdict came back in
        // this one; the copy brings them together.
        done.offered = result.offered;
        return done;
    }

    static HttpsTestServer* s_server;
    std::string m_folder;
};

HttpsTestServer* UpdateFeedTest::s_server = nullptr;

TEST_F(UpdateFeedTest, OnlyANewerVersionIsOffered)
{
    struct Case {
        const char* version;
        AppcastVerdict::Outcome outcome;
        size_t offers;
    };
    // The running version is 4.2.0. So 4.3 is newer and 4.1.7 older, while 4.2 has to count as
    // equal although it has one part fewer; equal and older share the same outcome.
    const Case cases[] = {
        { "4.3", AppcastVerdict::Outcome::NewerVersion, 1 },
        { "4.2", AppcastVerdict::Outcome::UpToDate, 0 },
        { "4.1.7", AppcastVerdict::Outcome::UpToDate, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        CapturedLog log;
        auto result = check(served(feedWith(c.version)));
        ASSERT_TRUE(result.verdict) << "the check did not finish";
        EXPECT_EQ(result.verdict->outcome, c.outcome) << result.verdict->reason;
        EXPECT_EQ(result.offered.size(), c.offers);
        EXPECT_EQ(log.count("Update check"), 1u) << "one line per check";
    }
}

TEST_F(UpdateFeedTest, FeedsThatCannotBeUsedOfferNothingLogOneLineAndTheNextCheckRuns)
{
    struct Case {
        const char* name;
        std::string url;
        const char* logged;
    };
    // The whole table is built before the first check runs, hence a different file name for each
    // served body. The addresses on port 1 count on nothing listening there, and 10485760 is 10 ×
    // 1024 × 1024 bytes.
    std::vector<Case> cases = {
        { "not XML", served("<html>502 Bad Gateway", "bad.xml"), "not XML" },
        { "no items", served("<rss><channel><title>x</title></channel></rss>", "empty.xml"), "no items" },
        { "versions that are not numbers", served(feedWith("4.3-beta"), "words.xml"), "made of numbers" },
        { "unreachable", "https://127.0.0.1:1/appcast-pdfm.php", "found nothing to offer" },
        { "server error", s_server->origin("good") + "/?status=503", "503" },
        { "expired certificate", s_server->origin("expired") + "/?text=x", "found nothing to offer" },
        { "plain http", "http://127.0.0.1:1/", "found nothing to offer" },
        { "10 MB", s_server->origin("good") + "/?size=10485760", "larger than" },
    };
    std::vector<std::string> offered;
    // One checker goes through all the cases, so anything a failed check left behind would show in
    // the next.
    UpdateFeed feed({}, "4.2.0", [&](const AppcastItem& item) { offered.push_back(item.version); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        auto result = check(feed, c.url);
        ASSERT_TRUE(result.verdict) << "the check did not finish";
        EXPECT_EQ(result.verdict->outcome, AppcastVerdict::Outcome::Unreadable);
        EXPECT_EQ(log.count("found nothing to offer"), 1u);
        EXPECT_TRUE(log.contains(c.logged)) << (log.lines.empty() ? "" : log.lines.back());
        EXPECT_TRUE(offered.empty());
    }
    // The checker still works after all of that.
    auto next = check(feed, served(feedWith("5.0"), "next.xml"));
    ASSERT_TRUE(next.verdict);
    // The list was never cleared, so this also shows that no failed case made a late offer.
    EXPECT_EQ(offered, std::vector<std::string> { "5.0" });
}

TEST_F(UpdateFeedTest, AnHttpsRedirectIsFollowedAndAPlainHttpOneIsNot)
{
    std::string target = served(feedWith("4.4"));
    // The target's path ends up encoded twice: "/" is %2F in the target and %252F in this URL.
    // Decoding the query once gives the target back as it was.
    auto followed = check(s_server->origin("good") + "/?status=302&location=" + escaped(target));
    ASSERT_TRUE(followed.verdict);
    EXPECT_EQ(followed.offered, std::vector<std::string> { "4.4" });

    std::string plain = "http://127.0.0.1:1/feed.xml";
    auto refused = check(s_server->origin("good") + "/?status=302&location=" + escaped(plain));
    ASSERT_TRUE(refused.verdict);
    EXPECT_EQ(refused.verdict->outcome, AppcastVerdict::Outcome::Unreadable);
    EXPECT_TRUE(refused.offered.empty());
}

TEST_F(UpdateFeedTest, AFeedThereIsNoMemoryForFailsItsCheckAndTheNextCheckRuns)
{
    std::vector<std::string> offered;
    UpdateFeed feed({}, "4.2.0", [&](const AppcastItem& item) { offered.push_back(item.version); });
    {
        CapturedLog log;
        // 2 MB is within the feed's limit; the body cannot grow past 256 KB.
        FailingLargeAllocations noMemory(256 * 1024);
        // 2097152 is 2 × 1024 × 1024, eight times the size at which allocations begin to fail
        // here, so the body cannot be held in one piece.
        auto result = check(feed, s_server->origin("good") + "/?size=2097152");
        ASSERT_TRUE(result.verdict) << "the check did not finish";
        EXPECT_EQ(result.verdict->outcome, AppcastVerdict::Outcome::Unreadable);
        EXPECT_EQ(log.count("found nothing to offer"), 1u);
    }
    // The failing allocations ended with the scope above, so the same checker now has memory again
    // and must be able to use it.
    auto next = check(feed, served(feedWith("5.0"), "next.xml"));
    ASSERT_TRUE(next.verdict);
    EXPECT_EQ(offered, std::vector<std::string> { "5.0" });
}

TEST_F(UpdateFeedTest, WhatAFeedOrItsURLPutsInTheLogIsBounded)
{
    // Expanded, the link would be 10,000 × 10,000, or 100 million characters, out of a feed of
    // about 40 KB.
    std::string references;
    for (int i = 0; i < 10000; ++i)
        references += "&e;";
    // One 10,000-character entity referenced 10,000 times, in the download page that is logged.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e \"" + std::string(10000, 'x') + "\">]>"
        + "<rss><channel><item><version>5.0</version><link>https://p.example/" + references
        + "</link></item></channel></rss>";
    std::string longPage = "https://plivox.example/" + std::string(100000, 'p');
    std::string longTitle(100000, 't');
    struct Case {
        const char* name;
        std::string url;
        AppcastVerdict::Outcome outcome;
        const char* logged;
    };
    using enum AppcastVerdict::Outcome;
    // 31 and 18 are the lengths of the download URL and of the title text, so each replacement
    // takes out just that text and the XML around it stays well formed. The two long values end
    // differently: an overlong page makes the feed unreadable, while an overlong title is cut and
    // the version still offered.
    const Case cases[] = {
        { "entities", served(laughs, "laughs.xml"), Unreadable, "declares a document type" },
        { "long download page",
            served(feedWith("5.0").replace(feedWith("5.0").find("https://plivox.example/download"), 31, longPage),
                "page.xml"),
            Unreadable, "longer than 2048 bytes" },
        { "long title",
            served(feedWith("5.0").replace(feedWith("5.0").find("Plivox Desktop 5.0"), 18, longTitle), "title.xml"),
            NewerVersion, "title was cut" },
        { "long feed URL from the page", "https://127.0.0.1:1/" + std::string(100000, 'u'), Unreadable,
            "found nothing to offer" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        std::vector<std::string> offered;
        UpdateFeed feed({}, "4.2.0", [&](const AppcastItem& item) { offered.push_back(item.downloadPage); });
        auto result = check(feed, c.url);
        ASSERT_TRUE(result.verdict) << "the check did not finish";
        EXPECT_EQ(result.verdict->outcome, c.outcome);
        EXPECT_EQ(log.count("Update check"), 1u) << "one line per check";
        EXPECT_TRUE(log.contains(c.logged));
        // Both the single line and the sum are bounded, so long input cannot get through as many
        // shorter lines either. The failure message prints only the first 200 bytes of a line for
        // the same reason.
        size_t logged = 0;
        for (const auto& line : log.lines) {
            EXPECT_LT(line.size(), 2500u) << line.substr(0, 200);
            logged += line.size();
        }
        EXPECT_LT(logged, 5000u);
        // Only the long title leads to an offer; for the unreadable cases the list is empty and
        // nothing is compared.
        for (const auto& page : offered)
            EXPECT_LE(page.size(), AppcastItem::maxDownloadPageBytes);
    }
}

TEST_F(UpdateFeedTest, ACheckThatOutlivesItsCheckerIsDropped)
{
    CapturedLog log;
    {
        // The server holds its answer back, so the checker is destroyed at the end of this scope
        // with its check still pending.
        UpdateFeed feed(s_server->origin("good") + "/?delay=300&text=x", "4.2.0", nullptr);
        feed.checkNow();
    }
    // The condition is never true, so the loop runs for its full time and a late answer gets its
    // chance to arrive.
    runMainLoopUntil([] { return false; }, 1000);
    // "x" is not a feed, so a result that was still handled would have logged this line.
    EXPECT_EQ(log.count("found nothing to offer"), 0u);
}

// A loopback port that takes connections and never says a word: a fetch there waits out its
// two minutes unless it is cancelled.
class SilentServer {
public:
    SilentServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the zeroed address is 0, which lets the system choose a free one;
        // getsockname then writes the chosen port back into the same structure.
        socklen_t length = sizeof(address);
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0
            || listen(m_socket, 4) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback socket");
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        // Still -1 when acceptOne was not called or failed, and then there is nothing to close.
        if (m_accepted >= 0)
            close(m_accepted);
        close(m_socket);
    }
    // The object owns its descriptors; a copy would close them a second time.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // An https URL although nothing here speaks TLS: the client connects and then waits for a
    // handshake that is never answered.
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/feed.xml"; }
    // Blocks until the fetch has connected.
    void acceptOne() { m_accepted = accept(m_socket, nullptr, nullptr); }

private:
    int m_socket { -1 };
    int m_accepted { -1 };
    int m_port { 0 };
};

TEST_F(UpdateFeedTest, AQuitCancelsAFetchInFlight)
{
    CapturedLog log;
    SilentServer server;
    std::optional<AppcastVerdict> verdict;
    UpdateFeed feed(server.url(), "4.2.0", nullptr);
    feed.setFinishedHandler([&](const AppcastVerdict& finished) { verdict = finished; });
    feed.checkNow();
    // This blocks without running the main loop, so the fetch has to connect without its help.
    // Once it returns, the cancellation below meets a fetch that is really connected and not one
    // still to begin.
    server.acceptOne();
    ASSERT_EQ(feed.fetchesInFlight(), 1u);

    // The cancellation has to come before the wait, since the server will never end the fetch by
    // answering.
    feed.cancelChecks();
    EXPECT_EQ(log.count("Update checks: 1 in flight cancelled, as the host quits"), 1u);
    feed.waitForFetches()();
    EXPECT_EQ(feed.fetchesInFlight(), 0u);
    // No fetch is left by now, but the verdict may still be waiting for the main loop to deliver
    // it.
    ASSERT_TRUE(runMainLoopUntil([&] { return verdict.has_value(); }, 30000));
    EXPECT_EQ(verdict->reason, "cancelled, as the host quits");

    // No check starts after the quit.
    feed.checkNow();
    EXPECT_EQ(feed.fetchesInFlight(), 0u);
    // The count covers the whole test: the one line is from the first check, so the call after the
    // quit did not even announce itself.
    EXPECT_EQ(log.count("Checking for updates"), 1u);
}

} // namespace
