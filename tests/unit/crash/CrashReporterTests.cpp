/*
 * Checks that a failure becomes a JSON report, waits as a file in a folder and leaves it once a
 * sender has accepted it. The fixture gives each case a new folder, and a fake sender records what
 * would go over the network. The usual path is notify(), which stores the report, then
 * waitUntilIdle(), after which the test looks at the folder, the sender's record and the captured
 * log. The folder is the shared state: a second spool object on the same path fills it for the
 * reporter under test. The last cases check how a report is written out to the log and which
 * endpoints and keys the settings accept.
 */
#include "CapturedLog.h"
#include "crash/BeforeNotifyHook.h"
#include "crash/CrashReporter.h"
#include "crash/StackTrace.h"
#include "log/LastLogRing.h"
#include "util/JSONText.h"

#include <fstream>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Stands in for the network. Each send is recorded whether or not it is accepted, so a test can
// count refused tries and compare their bytes with a later accepted one.
class FakeSender final : public ReportSender {
public:
    Outcome send(const std::string& endpoint, const std::string& apiKey, const std::string& json) override
    {
        std::lock_guard lock(m_lock);
        attempts.push_back({ endpoint, apiKey, json });
        Outcome outcome;
        outcome.accepted = up;
        // Status 0 goes with a connection that never came about, so the refused case has no HTTP
        // status at all, as opposed to an error answer from a server.
        outcome.status = up ? 200 : 0;
        outcome.failure = up ? "" : "connection refused";
        return outcome;
    }
    struct Attempt {
        std::string endpoint, apiKey, json;
    };
    std::mutex m_lock;
    std::vector<Attempt> attempts;
    // A test that needs reports to stay in the spool clears this before the first notify();
    // otherwise a delivery could take the file away before it is counted.
    bool up { true };
};

// Only the exact stage "production" turns autoNotify on; "development" leaves it off. The endpoint
// is a loopback address that is never contacted, as FakeSender opens no connection.
CrashReportSettings testSettings(const std::string& stage = "production")
{
    CrashReportSettings settings;
    settings.apiKey = "0123456789abcdef0123456789abcdef";
    settings.endpoint = "http://127.0.0.1:9/reports";
    settings.appVersion = "1.2.3";
    settings.releaseStage = stage;
    settings.autoNotify = stage == "production";
    return settings;
}

class CrashReporterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // GLib replaces the six X characters to get an unused name and creates the folder. The
        // returned string belongs to the caller, hence the copy into m_folder and the g_free().
        char* folder = g_dir_make_tmp("plivox-spool-XXXXXX", nullptr);
        m_folder = folder;
        g_free(folder);
        // The log file lies beside the folder, not in it, because several cases expect the folder
        // to hold nothing but reports or to be empty.
        Log::configure({ { "crash-tests" }, "", "", "crash-tests", m_folder + ".log" });
        Log::ensureInitialized(); // the header lines now, so no case sees them among its own
    }
    void TearDown() override
    {
        // One case takes the write permission away, and without it no file in the folder could be
        // unlinked.
        chmod(m_folder.c_str(), 0700);
        GDir* dir = g_dir_open(m_folder.c_str(), 0, nullptr);
        // A folder that cannot be opened gives a null dir, and the conditional then ends the loop
        // at once. Names come without their path, so the folder is put in front.
        while (const char* name = dir ? g_dir_read_name(dir) : nullptr)
            g_remove((m_folder + "/" + name).c_str());
        if (dir)
            g_dir_close(dir);
        // g_rmdir() removes only an empty folder, so this has to follow the loop above.
        g_rmdir(m_folder.c_str());
        g_remove((m_folder + ".log").c_str());
    }

    // The reporter owns the sender; the pointer handed back through the first parameter is good
    // only as long as the reporter lives. start() is left to the test, so files can be put in the
    // folder or the sender switched off first.
    std::unique_ptr<CrashReporter> makeReporter(
        FakeSender*& sender, CrashSpool::Limits limits = CrashSpool::Limits(), const std::string& stage = "production")
    {
        auto owned = std::make_unique<FakeSender>();
        sender = owned.get();
        return std::make_unique<CrashReporter>(
            testSettings(stage), std::make_unique<CrashSpool>(m_folder, limits), std::move(owned));
    }

    // Leaves stackAddresses unset; tests that look at frames fill it from captureStackAddresses()
    // themselves.
    static CrashReporter::Failure failure(const std::string& name = "NSGenericException")
    {
        CrashReporter::Failure failure;
        failure.name = name;
        failure.reason = "bad state";
        failure.information.append("__PD_LastLog", Value(Value::Array { Value("bGluZQ==") }));
        return failure;
    }

    std::string m_folder;
};

TEST_F(CrashReporterTest, AReportLeavesTheSpoolOnlyWhenTheServerAcceptedIt)
{
    FakeSender* sender;
    auto reporter = makeReporter(sender);
    sender->up = false;
    reporter->start();
    // True means stored, not delivered: the sender refuses everything at this point.
    ASSERT_TRUE(reporter->notify(failure()));
    reporter->waitUntilIdle();
    EXPECT_EQ(reporter->spool().pending().size(), 1u) << "the service is away: the report stays";
    EXPECT_FALSE(reporter->lastDeliveredReport());

    sender->up = true;
    reporter->scheduleDelivery();
    reporter->waitUntilIdle();
    EXPECT_TRUE(reporter->spool().pending().empty());
    // Only a lower bound, since the number of tries made while the service was away is not what
    // matters here. The first attempt is a refused one and the last the accepted one, which is why
    // front() and back() are compared below.
    ASSERT_GE(sender->attempts.size(), 2u);
    const auto& accepted = sender->attempts.back();
    EXPECT_EQ(accepted.apiKey, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(accepted.json, sender->attempts.front().json) << "the same report, sent again";
    EXPECT_EQ(reporter->lastDeliveredReport(), accepted.json);
    EXPECT_EQ(accepted.json.find("0123456789abcdef0123456789abcdef"), std::string::npos)
        << "the key travels in a header, not in the stored report";
}

// Refusing here means no file as well as no request, so nothing is left behind that a later start
// in production could send.
TEST_F(CrashReporterTest, TheDevelopmentStageMakesAndSendsNothing)
{
    FakeSender* sender;
    auto reporter = makeReporter(sender, CrashSpool::Limits(), "development");
    reporter->start();
    EXPECT_FALSE(reporter->notify(failure()));
    EXPECT_TRUE(reporter->spool().pending().empty());
    EXPECT_TRUE(sender->attempts.empty());
}

TEST_F(CrashReporterTest, TheReportHasTheFieldsOfTheEventFormat)
{
    FakeSender* sender;
    auto reporter = makeReporter(sender);
    reporter->leaveBreadcrumb("opened chat 7");
    auto f = failure();
    // Captured in the test body itself, so that this function is one of the frames searched for
    // below.
    f.stackAddresses = captureStackAddresses();
    // The references taken below point into this value, so it has to stay alive and unchanged to
    // the end of the test.
    Value report = reporter->makeReport(f);

    const auto& event = report.asDictionary().find("events")->asArray().at(0).asDictionary();
    const auto& exception = event.find("exceptions")->asArray().at(0).asDictionary();
    EXPECT_EQ(exception.find("errorClass")->asString(), "NSGenericException");
    EXPECT_EQ(exception.find("message")->asString(), "bad state");
    const auto& frames = exception.find("stacktrace")->asArray();
    ASSERT_FALSE(frames.empty());
    bool namedThisTest = false;
    for (const auto& frame : frames) {
        const auto& entry = frame.asDictionary();
        // Every frame must have these five as strings, while the file and line are asked only of
        // the test's own frame, as a library may come without debug information.
        for (const char* key : { "frameAddress", "machoLoadAddress", "symbolAddress", "machoFile", "method" })
            EXPECT_TRUE(entry.find(key) && entry.find(key)->isString()) << key;
        const auto& method = entry.find("method")->asString();
        // The test macro builds the name of the generated class from the test's name, so the
        // function's full name contains it. Renaming the test means changing this text too.
        if (method.find("TheReportHasTheFieldsOfTheEventFormat") != std::string::npos) {
            namedThisTest = true;
            ASSERT_NE(entry.find("file"), nullptr);
            EXPECT_TRUE(entry.find("file")->asString().ends_with("CrashReporterTests.cpp"));
            EXPECT_GT(entry.find("lineNumber")->asNumber(), 0);
            // Tied to the name of the test executable; renaming that target breaks this line.
            EXPECT_TRUE(entry.find("machoFile")->asString().ends_with("crash_unit_tests"));
        }
    }
    EXPECT_TRUE(namedThisTest) << "libdw names the test's own function";
    EXPECT_EQ(event.find("severity")->asString(), "error");
    EXPECT_EQ(event.find("app")->asDictionary().find("version")->asString(), "1.2.3");
    EXPECT_EQ(event.find("app")->asDictionary().find("releaseStage")->asString(), "production");
    EXPECT_EQ(event.find("metaData")->asDictionary().find("__PD_LastLog")->asArray().size(), 1u);
    const auto& crumbs = event.find("breadcrumbs")->asArray();
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].asDictionary().find("name")->asString(), "opened chat 7");
}

TEST_F(CrashReporterTest, BreadcrumbsAreBoundedInCountAndLength)
{
    Breadcrumbs crumbs;
    for (int i = 0; i < 40; ++i)
        crumbs.leave("crumb " + std::to_string(i));
    // This is the 41st crumb. With crumbs 0 to 15 dropped, 16 to 39 make 24, and this one makes
    // 25, so the oldest go first and the newest is kept but cut to the length limit.
    crumbs.leave(std::string(5000, 'x'));
    auto kept = crumbs.snapshot();
    ASSERT_EQ(kept.size(), Breadcrumbs::capacity);
    EXPECT_EQ(kept.front().asDictionary().find("name")->asString(), "crumb 16");
    EXPECT_EQ(kept.back().asDictionary().find("name")->asString().size(), Breadcrumbs::maxMessageBytes);
}

// reportsBefore files are put in the folder first; stored is both the expected result of notify()
// and whether the count grows by one.
struct SpoolCase {
    const char* what;
    CrashSpool::Limits limits;
    int reportsBefore;
    bool stored;
};

TEST_F(CrashReporterTest, AFullSpoolRefusesTheReportWhichGoesToTheLogInstead)
{
    // The limits are, in order, the number of reports, the bytes of one report and the bytes of
    // all together. Each refusing case trips one of them. In the last, the file already there
    // takes 1002 bytes of 1100, and the 98 left are too few for a report.
    const SpoolCase cases[] = {
        { "room left", CrashSpool::Limits(), 3, true },
        { "as many reports as allowed", { 3, 1024 * 1024, 5 * 1024 * 1024 }, 3, false },
        { "a report larger than allowed", { 20, 100, 5 * 1024 * 1024 }, 0, false },
        { "bytes used up", { 20, 1024 * 1024, 1100 }, 1, false },
    };
    for (const auto& test : cases) {
        // Each case needs an empty folder. The calls stay balanced with the framework's own: its
        // SetUp() is undone here first, and its TearDown() cleans up after the last case.
        TearDown();
        SetUp();
        FakeSender* sender;
        auto reporter = makeReporter(sender, test.limits);
        sender->up = false;
        std::string error;
        // Filled through a separate spool with the default limits, so the limits under test cannot
        // refuse these. Leading spaces are allowed in JSON, which makes the padding a cheap way to
        // reach 1000 bytes and more.
        for (int i = 0; i < test.reportsBefore; ++i)
            ASSERT_TRUE(CrashSpool(m_folder).add(std::string(1000, ' ') + "{}", error)) << error;

        CapturedLog log;
        EXPECT_EQ(reporter->notify(failure()), test.stored) << test.what;
        EXPECT_EQ(int(reporter->spool().pending().size()), test.reportsBefore + (test.stored ? 1 : 0)) << test.what;
        EXPECT_EQ(log.contains("could not be stored"), !test.stored) << test.what;
        EXPECT_FALSE(log.contains("errorClass")) << "the report itself stays out of the log: " << test.what;
    }
}

TEST_F(CrashReporterTest, AReportTheSpoolRefusesLeavesOneShortLineWithoutItsContentInTheLog)
{
    FakeSender* sender;
    auto reporter = makeReporter(sender, { 2, 1024 * 1024, 5 * 1024 * 1024 });
    sender->up = false;
    std::string error;
    // Each text is 8 bytes long, so two of them give the "2 files, 16 bytes" expected in the log
    // line.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(CrashSpool(m_folder).add("{\"a\": 1}", error)) << error;

    auto f = failure();
    // The line break must come out as a space, or one failure would take two log lines. The long
    // tail shows that the reason is cut, since the whole line has to stay below 400 bytes.
    f.reason = "bad state\nfrom the page " + std::string(2000, 'r');
    // The page's last log lines travel in the report, some below the level the log keeps.
    const std::string pageLine = "page line meant to stay out of the log";
    // Starts from an empty dictionary because failure() has already put a __PD_LastLog entry in.
    f.information = Value::Dictionary();
    f.information.append("__PD_LastLog", Value(Value::Array { Value(pageLine) }));
    f.information.append("JSExceptionInfo", Value(std::string(5000, 'j')));

    CapturedLog log;
    EXPECT_FALSE(reporter->notify(f));
    ASSERT_EQ(log.lines.size(), 1u) << testing::PrintToString(log.lines);
    const std::string& line = log.lines[0];
    EXPECT_NE(line.find("the spool is full (2 files, 16 bytes)"), std::string::npos) << line;
    EXPECT_NE(line.find("NSGenericException: bad state from the page rrr"), std::string::npos) << line;
    EXPECT_LT(line.size(), 400u) << line;
    // The first two are pieces of the values set above, the last two are keys of the report, so
    // neither the page's data nor the raw JSON may reach the log.
    for (const char* content : { "page line", "jjj", "metaData", "breadcrumbs" })
        EXPECT_EQ(line.find(content), std::string::npos) << content;
}

TEST_F(CrashReporterTest, AnUnwritableSpoolLogsTheReportAndTheHostGoesOn)
{
    // Permission bits do not hold root back, so the report would be stored and the expectations
    // below would fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    // Read and search stay allowed but no file can be created. TearDown() gives the permission
    // back.
    chmod(m_folder.c_str(), 0500);
    FakeSender* sender;
    auto reporter = makeReporter(sender);
    CapturedLog log;
    EXPECT_FALSE(reporter->notify(failure()));
    EXPECT_TRUE(log.contains("could not be stored"));
}

TEST_F(CrashReporterTest, AReportCutShortByACrashIsNeverTakenForAReport)
{
    // What a crash in the middle of a write leaves: a temporary file, or (written by something
    // else) a report file that is not JSON.
    std::ofstream(m_folder + "/.tmp-0000000000000001-1-0000.json") << "{\"events\": [";
    std::ofstream(m_folder + "/0000000000000002-1-0000.json") << "{\"events\": [";
    FakeSender* sender;
    auto reporter = makeReporter(sender);
    CapturedLog log;
    reporter->start();
    reporter->waitUntilIdle();
    EXPECT_TRUE(sender->attempts.empty());
    EXPECT_TRUE(reporter->spool().pending().empty());
    GDir* dir = g_dir_open(m_folder.c_str(), 0, nullptr);
    // Read from the folder directly, since g_dir_read_name() also returns names with a leading dot
    // and so would show a leftover temporary file. Null on the first call means the folder is
    // empty.
    EXPECT_EQ(g_dir_read_name(dir), nullptr) << "both are gone";
    g_dir_close(dir);
}

// A spool whose folder will not let a file go, as one without write permission does (root
// ignores the mode, so the refusal is made here); optionally its files cannot be emptied either.
class StubbornSpool final : public CrashSpool {
public:
    StubbornSpool(std::string folder, bool canEmpty)
        : CrashSpool(std::move(folder))
        , m_canEmpty(canEmpty)
    {
    }
    // Fails the way an unlink without permission does, with errno set for whoever words the log
    // message, and leaves the file where it is.
    bool remove(const std::string&) const override
    {
        errno = EACCES;
        return false;
    }
    // With m_canEmpty the real spool does the work, so the file stays but loses its content;
    // without it the report stays whole on disk.
    bool empty(const std::string& name) const override
    {
        if (m_canEmpty)
            return CrashSpool::empty(name);
        errno = EACCES;
        return false;
    }

private:
    bool m_canEmpty;
};

TEST_F(CrashReporterTest, ASentReportThatCannotBeRemovedIsNotSentAgain)
{
    struct Case {
        const char* what;
        bool canEmpty;
        const char* logged;
    };
    const Case cases[] = {
        { "the folder keeps its files", true, "emptied instead, so it is not sent again" },
        { "the files cannot even be emptied", false, "this run does not send it again" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        TearDown();
        SetUp();
        auto sender = std::make_unique<FakeSender>();
        // Taken before the sender moves into the reporter, and valid only inside the block below,
        // where that reporter lives.
        FakeSender* sent = sender.get();
        CapturedLog log;
        {
            // The block ends this reporter before another one opens the same folder, as a restart
            // of the host would.
            CrashReporter reporter(
                testSettings(), std::make_unique<StubbornSpool>(m_folder, test.canEmpty), std::move(sender));
            reporter.start();
            ASSERT_TRUE(reporter.notify(failure("FirstFailure")));
            reporter.waitUntilIdle();
            // Exactly one: a report that is still in the folder must not be picked up again before
            // waitUntilIdle() returns.
            ASSERT_EQ(sent->attempts.size(), 1u);
            EXPECT_EQ(log.count(test.logged), 1u) << testing::PrintToString(log.lines);

            // The next delivery sends the new report alone.
            ASSERT_TRUE(reporter.notify(failure("SecondFailure")));
            reporter.waitUntilIdle();
            ASSERT_EQ(sent->attempts.size(), 2u);
            EXPECT_NE(sent->attempts[1].json.find("SecondFailure"), std::string::npos);
        }
        // Where emptying fails too, the log line speaks for the current run only, so nothing is
        // expected of the next start.
        if (!test.canEmpty)
            continue;
        // The next start finds nothing to send, and the folder lets the files go again.
        FakeSender* next;
        // This one has an ordinary spool, whose remove() works again.
        auto reporter = makeReporter(next);
        reporter->start();
        reporter->waitUntilIdle();
        EXPECT_TRUE(next->attempts.empty());
        GDir* dir = g_dir_open(m_folder.c_str(), 0, nullptr);
        EXPECT_EQ(g_dir_read_name(dir), nullptr) << "the emptied reports are removed";
        g_dir_close(dir);
    }
}

TEST_F(CrashReporterTest, TheBeforeNotifyHookWritesAnOutlineThenTheWholeReport)
{
    FakeSender* sender;
    auto reporter = makeReporter(sender);
    LastLogRing ring;
    auto f = failure("JSException: boom");
    f.stackAddresses = captureStackAddresses();
    Value report = reporter->makeReport(f);

    CapturedLog log;
    Value returned = beforeNotifyHook(report, ring);
    EXPECT_EQ(returned, report);

    std::vector<std::string> texts;
    // Drops the prefix up to the first ": " of each captured line. Later colons stay, as in
    // "errorClass: JSException: boom".
    for (const auto& line : log.lines)
        texts.push_back(line.substr(line.find(": ") + 2));
    // Gives the index of a line, or texts.size() if it is missing, so comparing the result with
    // the size below tests that the line is there.
    auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
    ASSERT_GE(texts.size(), 10u);
    EXPECT_EQ(texts[0], "PD's global before-notify hook handling {");
    EXPECT_EQ(texts[1], "  1 events to send. First I'll show you a summary, then the detailed data.");
    EXPECT_EQ(texts[2], "  Summary: {");
    EXPECT_EQ(texts[3], "    *****Event {");
    EXPECT_EQ(texts[4], "      Exception {");
    EXPECT_EQ(texts[5], "        errorClass: JSException: boom");
    EXPECT_EQ(texts[6], "        message: bad state");
    EXPECT_LT(at("  Detailed data: {"), long(texts.size()));
    // Found by its ending because the indentation in front depends on how deep the report nests
    // it; the header line is then expected four spaces further in.
    auto stacktrace = std::find_if(
        texts.begin(), texts.end(), [](const std::string& text) { return text.ends_with("stacktrace = ("); });
    ASSERT_NE(stacktrace, texts.end()) << "the frames as a table";
    std::string indent = stacktrace->substr(0, stacktrace->find_first_not_of(' '));
    EXPECT_EQ(*(stacktrace + 1), indent + "    ID frameAddress machoLoadAddress symbolAddress machoFile!method");
    EXPECT_TRUE(texts.back().starts_with("} (") && texts.back().ends_with("PD's global before-notify hook handling"));
    // The ring started empty and must stay so: the hook's own output must not turn up among the
    // last log lines of a later report.
    EXPECT_TRUE(ring.snapshot().empty());
}

// The dictionary has no "events" key at all, which must count as zero events and still give both
// parts of the output.
TEST_F(CrashReporterTest, ReportWithoutEventsGivesACountOfZeroAndAnEmptyList)
{
    LastLogRing ring;
    CapturedLog log;
    beforeNotifyHook(Value(Value::Dictionary {}), ring);
    EXPECT_TRUE(log.contains("0 events to send."));
    EXPECT_TRUE(log.contains("Detailed data: {"));
}

TEST(DumpStacktrace, OneLinePerFrameWithTheModulesLastComponent)
{
    Value frames(Value::Array { Value(Value::Dictionary { { "frameAddress", Value("0x10") },
        { "machoLoadAddress", Value("0x0") }, { "symbolAddress", Value("0x8") },
        { "machoFile", Value("/usr/lib/libx.so.1") }, { "method", Value("f()") } }) });
    // At depth 1 the closing bracket is indented by 4 spaces and the header by 8. The opening
    // bracket has none, as it follows "stacktrace = " on the same line. Of the module's path only
    // libx.so.1 is left.
    EXPECT_EQ(dumpStacktrace(frames, 1),
        "(\n"
        "        ID frameAddress machoLoadAddress symbolAddress machoFile!method\n"
        "           0 0x10 0x0 0x8 libx.so.1!f()\n"
        "    )");
}

TEST(CrashReportSettings, OnlyALoopbackEndpointIsTakenFromTheEnvironment)
{
    // The host has to match as a whole: 127.0.0.1.example.org begins like a loopback address but
    // is a name elsewhere. The scheme counts as well, so a file URL is refused although it names
    // no other machine.
    const std::pair<const char*, bool> cases[] = {
        { "http://127.0.0.1:8080/r", true },
        { "http://localhost/r", true },
        { "https://[::1]:9/r", true },
        { "http://example.org/r", false },
        { "http://127.0.0.1.example.org/r", false },
        { "file:///tmp/r", false },
        { "not a url", false },
    };
    for (const auto& [url, taken] : cases)
        EXPECT_EQ(CrashReportSettings::isLoopbackEndpoint(url), taken) << url;
    // The accepted key is 32 lowercase hexadecimal digits; the same digits in capitals are
    // refused, and so is an empty key.
    EXPECT_TRUE(CrashReportSettings::isValidApiKey("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(CrashReportSettings::isValidApiKey("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_FALSE(CrashReportSettings::isValidApiKey(""));
}

} // namespace
