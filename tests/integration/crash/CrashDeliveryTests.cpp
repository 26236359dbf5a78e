// The crash-report client against a real HTTP endpoint on the loopback interface, and a fatal
// signal in a child process recorded for the next start.
#include "CapturedLog.h"
#include "LocalReportEndpoint.h"
#include "SmallDisk.h"
#include "crash/CrashReporter.h"
#include "crash/FatalSignalRecorder.h"
#include "crash/StackTrace.h"
#include "log/LastLogRing.h"
#include "log/Log.h"
#include "util/Base64.h"
#include "util/GUniquePtr.h"
#include "util/JSONText.h"

#include <csignal>
#include <functional>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Follows a failure from CrashReporter to the HTTP request that carries it, and a fatal signal
// from a forked child to the report made of it at the next start. The two paths meet in the spool
// folder, where reports wait as files until the endpoint accepts them and where a starting
// reporter looks for signal records. A "next start" is a new reporter on the same folder, and
// waitUntilIdle comes before results are read. The later tests put cut records, planted links, a
// full spool and a full disk in the way.
constexpr const char* s_apiKey = "00112233445566778899aabbccddeeff";

class CrashDeliveryTest : public testing::Test {
protected:
    void SetUp() override
    {
        char* folder = g_dir_make_tmp("plivox-crash-XXXXXX", nullptr);
        m_root = folder;
        g_free(folder);
        // Only the path is set here. The code under test makes the folder when it needs it, so a
        // test that plants files beforehand has to create it first.
        m_spool = m_root + "/crash-reports";
        Log::configure({ { "crash-integration" }, "", "", "crash-integration", m_root + "/test.log" });
    }
    void TearDown() override
    {
        // The spool lies inside the root and a folder can be removed only when empty, so it is
        // emptied first. A spool that was never made opens as null and is skipped. A planted link
        // is itself removed, not the file it points to.
        for (const std::string& dir : { m_spool, m_root }) {
            GDir* entries = g_dir_open(dir.c_str(), 0, nullptr);
            while (const char* name = entries ? g_dir_read_name(entries) : nullptr)
                g_remove((dir + "/" + name).c_str());
            if (entries)
                g_dir_close(entries);
        }
        g_rmdir(m_spool.c_str());
        g_rmdir(m_root.c_str());
    }

    // Returns a reporter that is not started yet, with a spool object of its own on the test's
    // folder. Calling this again therefore acts as another start of the host, which finds whatever
    // the one before left on disk.
    std::unique_ptr<CrashReporter> makeReporter(const std::string& endpoint)
    {
        CrashReportSettings settings;
        settings.apiKey = s_apiKey;
        settings.endpoint = endpoint;
        settings.appVersion = "4.5.6";
        settings.releaseStage = "production";
        settings.autoNotify = true;
        return std::make_unique<CrashReporter>(
            settings, std::make_unique<CrashSpool>(m_spool), std::make_unique<CurlReportSender>());
    }

    std::string m_root;
    std::string m_spool;
};

// Walks down nested dictionaries key by key. An absent key, or a value on the way that is no
// dictionary, gives a shared empty Value, so a comparison fails instead of the lookup. The
// reference otherwise points into the value passed in and is good only as long as that lives.
const Value& at(const Value& value, std::initializer_list<const char*> path)
{
    const Value* current = &value;
    static const Value missing;
    for (const char* key : path) {
        if (!current->isDictionary() || !current->asDictionary().find(key))
            return missing;
        current = current->asDictionary().find(key);
    }
    return *current;
}

// Looks for a part of the name because a C++ symbol holds more than the bare function name, such
// as its namespace and parameters. Frames without a textual method are passed over.
bool anyFrameNamed(const Value& frames, const std::string& part)
{
    for (const auto& frame : frames.asArray()) {
        if (at(frame, { "method" }).isString() && at(frame, { "method" }).asString().find(part) != std::string::npos)
            return true;
    }
    return false;
}

// Kept out of line so that it has a stack frame of its own; the delivery test searches the
// report's stack trace for this function's name.
[[gnu::noinline]] void reportFromHere(CrashReporter& reporter)
{
    CrashReporter::Failure failure;
    failure.name = "JSException: boom";
    failure.reason = "An exception was raised from javascript.";
    failure.information.append("JSExceptionInfo", Value("JSThrownException: {\n},"));
    failure.information.append("__PD_LastLog", Value(Value::Array { Value("YQ==") }));
    // Captured here and not in the caller, so that this function is among the recorded frames.
    failure.stackAddresses = captureStackAddresses();
    EXPECT_TRUE(reporter.notify(failure));
}

TEST_F(CrashDeliveryTest, TheReportArrivesAtTheEndpointFieldByField)
{
    LocalReportEndpoint endpoint;
    auto reporter = makeReporter(endpoint.url());
    reporter->start();
    reporter->leaveBreadcrumb("opened the chat list");
    reportFromHere(*reporter);
    // Delivery goes on after notify has returned, so the endpoint's requests are complete only
    // after this wait.
    reporter->waitUntilIdle();

    auto requests = endpoint.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/reports");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.headers.at("x-api-key"), s_apiKey);
    auto report = valueFromJSONText(request.body);
    ASSERT_TRUE(report) << request.body;

    EXPECT_EQ(at(*report, { "notifier", "version" }), Value("4.5.6"));
    const auto& events = at(*report, { "events" });
    ASSERT_TRUE(events.isArray());
    ASSERT_EQ(events.asArray().size(), 1u);
    const auto& event = events.asArray()[0];
    const auto& exception = at(event, { "exceptions" }).asArray().at(0);
    EXPECT_EQ(at(exception, { "errorClass" }), Value("JSException: boom"));
    EXPECT_EQ(at(exception, { "message" }), Value("An exception was raised from javascript."));
    const auto& frames = at(exception, { "stacktrace" });
    ASSERT_TRUE(frames.isArray());
    EXPECT_TRUE(anyFrameNamed(frames, "reportFromHere")) << request.body.substr(0, 2000);
    for (const auto& frame : frames.asArray()) {
        EXPECT_TRUE(at(frame, { "frameAddress" }).asString().starts_with("0x"));
        EXPECT_TRUE(at(frame, { "machoFile" }).isString());
    }
    EXPECT_EQ(at(event, { "severity" }), Value("error"));
    EXPECT_EQ(at(event, { "metaData", "JSExceptionInfo" }), Value("JSThrownException: {\n},"));
    EXPECT_EQ(at(event, { "metaData", "__PD_LastLog" }), Value(Value::Array { Value("YQ==") }));
    EXPECT_EQ(at(event, { "app", "version" }), Value("4.5.6"));
    EXPECT_EQ(at(event, { "app", "releaseStage" }), Value("production"));
    EXPECT_EQ(at(event, { "device", "osName" }), Value("Linux"));
    const auto& crumbs = at(event, { "breadcrumbs" });
    ASSERT_EQ(crumbs.asArray().size(), 1u);
    EXPECT_EQ(at(crumbs.asArray()[0], { "name" }), Value("opened the chat list"));
    // The "Z" marks the time as UTC in ISO 8601.
    EXPECT_TRUE(at(crumbs.asArray()[0], { "timestamp" }).asString().ends_with("Z"));

    EXPECT_TRUE(reporter->spool().pending().empty()) << "accepted, so removed";
    // Compared with the bytes the endpoint received, so the reporter remembers just what was sent.
    EXPECT_EQ(reporter->lastDeliveredReport(), request.body);
}

TEST_F(CrashDeliveryTest, ARefusedReportStaysUntilTheServerTakesIt)
{
    LocalReportEndpoint endpoint;
    endpoint.setStatus(503);
    auto reporter = makeReporter(endpoint.url());
    reporter->start();
    reportFromHere(*reporter);
    reporter->waitUntilIdle();
    EXPECT_EQ(endpoint.requests().size(), 1u);
    EXPECT_EQ(reporter->spool().pending().size(), 1u);

    endpoint.setStatus(200);
    // The report is offered again with no new failure. That makes two requests for one report: the
    // 503 left it in the spool and the 200 lets it go.
    reporter->scheduleDelivery();
    reporter->waitUntilIdle();
    EXPECT_EQ(endpoint.requests().size(), 2u);
    EXPECT_TRUE(reporter->spool().pending().empty());
}

// Cuts both times to whole seconds, so a launch at 1700000000.0 gives the fixed text
// "launched:1700000000". The second time depends on the clock, which is why the test compares only
// the beginning.
std::string lifetimeForTest(double launched, double now)
{
    return "launched:" + std::to_string(int64_t(launched)) + " now:" + std::to_string(int64_t(now));
}

// A real fault, so the sanitizer build's null-pointer check must stand aside for it.
[[gnu::noinline, gnu::no_sanitize_undefined]] void crashInTheChild()
{
    // Volatile makes the write one the compiler may not drop as useless, so the fault does happen.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// Forks a child that logs a line, installs the fatal-signal recorder on `spool` and crashes;
// `prepare` runs in the child first (false ends it). The child's wait status, -1 when it could
// not be had.
int crashAChildWithTheRecorder(const std::string& spool, const std::function<bool()>& prepare = nullptr)
{
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The exit codes tell the failures apart: 2 for the preparation, 3 for the recorder's
        // installation and 4 for a crash that did not come. _exit ends the child without the exit
        // handlers it inherited from the test program.
        if (prepare && !prepare())
            _exit(2);
        // The ring has to be in place before the line is logged, or the record would have no last
        // log line to carry.
        installLastLogRing();
        Log::msg("the line before the crash");
        if (!FatalSignalRecorder::install(spool, "4.5.6", 1700000000.0))
            _exit(3);
        crashInTheChild();
        _exit(4);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}

TEST_F(CrashDeliveryTest, AFatalSignalIsRecordedAndTheNextStartDeliversItOnceTheServiceIsBack)
{
    // A port that nobody serves: the service is down at first.
    int port;
    {
        // Opened only to learn a free port. It closes at the end of the scope, so the URL refuses
        // connections until another endpoint takes the same port.
        LocalReportEndpoint probe;
        port = probe.port();
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/reports";

    int status = crashAChildWithTheRecorder(m_spool);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    // The recorder must not swallow the signal: the parent still sees the child killed by it, not
    // a normal exit.
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << "the signal takes its course after the record";
    ASSERT_EQ(FatalSignalRecorder::records(m_spool).size(), 1u);

    // The next start, with the service down: the record becomes a report that stays.
    FatalSignalRecorder::setLifetimeText(lifetimeForTest);
    {
        auto reporter = makeReporter(url);
        reporter->start();
        reporter->waitUntilIdle();
        // The record has changed form: it is gone as a signal file, and one pending report stands
        // in its place until the service answers.
        EXPECT_TRUE(FatalSignalRecorder::records(m_spool).empty());
        EXPECT_EQ(reporter->spool().pending().size(), 1u);
    }

    // Another start, the service back.
    LocalReportEndpoint endpoint(port);
    // The first reporter was destroyed with its scope, so what this one delivers can have come
    // only from the disk.
    auto reporter = makeReporter(url);
    reporter->start();
    reporter->waitUntilIdle();
    FatalSignalRecorder::setLifetimeText(nullptr);
    ASSERT_EQ(endpoint.requests().size(), 1u);
    EXPECT_TRUE(reporter->spool().pending().empty());

    auto report = valueFromJSONText(endpoint.requests()[0].body);
    ASSERT_TRUE(report);
    const auto& event = at(*report, { "events" }).asArray().at(0);
    const auto& exception = at(event, { "exceptions" }).asArray().at(0);
    EXPECT_EQ(at(exception, { "errorClass" }), Value("SIGSEGV"));
    // SIGSEGV is signal 11 on Linux.
    EXPECT_TRUE(at(exception, { "message" }).asString().starts_with("Fatal signal 11"));
    EXPECT_TRUE(anyFrameNamed(at(exception, { "stacktrace" }), "crashInTheChild"))
        << endpoint.requests()[0].body.substr(0, 3000);
    // 1700000000 is the launch time the child gave when it installed the recorder, so it has
    // survived the crash, the record and two starts.
    EXPECT_TRUE(at(event, { "metaData", "__PD_AppLifetime" }).asString().starts_with("launched:1700000000 now:"));
    const auto& lastLog = at(event, { "metaData", "__PD_LastLog" });
    ASSERT_TRUE(lastLog.isArray() && !lastLog.asArray().empty());
    // The log entries are Base64 text and the newest is last. Only its end is compared, which
    // leaves room for whatever the log puts before the message.
    auto bytes = dataFromBase64String(lastLog.asArray().back().asString());
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()).ends_with("the line before the crash"));
}

TEST_F(CrashDeliveryTest, ARecordCutShortIsRemovedNotReported)
{
    g_mkdir_with_parents(m_spool.c_str(), 0700);
    // This record stops in the middle of a word, as a write that was cut off would. The next file
    // has a temporary name, as a write that was never finished would leave it. Neither may reach
    // the endpoint, and no record may remain.
    g_file_set_contents((m_spool + "/1-2.signal").c_str(), "PXFATAL 1\nlaunched 1\nsig", -1, nullptr);
    g_file_set_contents((m_spool + "/.tmp-1-3.signal").c_str(), "PXFATAL 1\n", -1, nullptr);
    LocalReportEndpoint endpoint;
    auto reporter = makeReporter(endpoint.url());
    reporter->start();
    reporter->waitUntilIdle();
    EXPECT_TRUE(endpoint.requests().empty());
    EXPECT_TRUE(FatalSignalRecorder::records(m_spool).empty());
    EXPECT_TRUE(reporter->spool().pending().empty());
}

// Another process of the user can plant links in the spool. A report or a record is read only
// from a regular file of ours, and the writers never write through a name made ahead.
TEST_F(CrashDeliveryTest, LinksPlantedInTheSpoolAreNeitherSentNorWrittenThrough)
{
    g_mkdir_with_parents(m_spool.c_str(), 0700);
    const std::string outsideReport = m_root + "/outside.json";
    const std::string outsideRecord = m_root + "/outside.signal";
    // A recognisable text, so that if the link were followed the failed check would show this
    // content in the request it prints.
    const std::string reportText = R"({"events": [{"metaData": {"secret": "a file outside the spool"}}]})";
    const std::string recordText = "PXFATAL 1\nlaunched 1\nversion 1\nsignal 11\ntime 2\nmaps\n";
    g_file_set_contents(outsideReport.c_str(), reportText.c_str(), -1, nullptr);
    g_file_set_contents(outsideRecord.c_str(), recordText.c_str(), -1, nullptr);
    // The names end as a report's and a record's do, and the targets hold complete text, so it is
    // being a link that has to keep them out.
    ASSERT_EQ(symlink(outsideReport.c_str(), (m_spool + "/0000000000000001-1-0000.json").c_str()), 0);
    ASSERT_EQ(symlink(outsideRecord.c_str(), (m_spool + "/1-2.signal").c_str()), 0);

    LocalReportEndpoint endpoint;
    auto reporter = makeReporter(endpoint.url());
    reporter->start();
    reporter->waitUntilIdle();
    // The message reads the first request, which exists whenever this check fails; on success it
    // is not evaluated.
    EXPECT_TRUE(endpoint.requests().empty()) << endpoint.requests()[0].body;
    EXPECT_TRUE(reporter->spool().pending().empty());

    // The report writer's temporary name, taken ahead by a link.
    const std::string name = reporter->spool().newReportName();
    // The writer uses ".tmp-" and the final name before it renames. An ordinary open for writing
    // would follow this link and overwrite the file outside the spool.
    ASSERT_EQ(symlink(outsideReport.c_str(), (m_spool + "/.tmp-" + name).c_str()), 0);
    std::string error;
    // The planted name must not stop the report either: the write succeeds and the text can be
    // read back under the final name.
    EXPECT_TRUE(reporter->spool().writeAtomically(name, "{}", error)) << error;
    EXPECT_EQ(reporter->spool().read(name), "{}");

    GUniquePtr<char> report;
    GUniquePtr<char> record;
    ASSERT_TRUE(g_file_get_contents(outsideReport.c_str(), &GOutPtr(report), nullptr, nullptr));
    ASSERT_TRUE(g_file_get_contents(outsideRecord.c_str(), &GOutPtr(record), nullptr, nullptr));
    EXPECT_EQ(std::string(report.get()), reportText);
    EXPECT_EQ(std::string(record.get()), recordText);
}

TEST_F(CrashDeliveryTest, TheFatalSignalRecordIsNeverWrittenThroughALinkAtATemporaryName)
{
    g_mkdir_with_parents(m_spool.c_str(), 0700);
    const std::string outside = m_root + "/outside.txt";
    g_file_set_contents(outside.c_str(), "the user's file", -1, nullptr);

    // The preparation runs in the child after the fork, because the guessed name needs the child's
    // own process ID. Its first number is the launch time in microseconds: 1700000000 × 1000000.
    int status = crashAChildWithTheRecorder(m_spool, [&] {
        // The name a recorder could be expected to use: the launch time and the process ID.
        std::string guessed = m_spool + "/.tmp-1700000000000000-" + std::to_string(getpid()) + ".signal";
        // If the link cannot be made the child exits with 2 instead of crashing, so the test fails
        // and does not pass without having tried anything.
        return symlink(outside.c_str(), guessed.c_str()) == 0;
    });
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);

    GUniquePtr<char> contents;
    ASSERT_TRUE(g_file_get_contents(outside.c_str(), &GOutPtr(contents), nullptr, nullptr));
    EXPECT_EQ(std::string(contents.get()), "the user's file");
    EXPECT_EQ(FatalSignalRecorder::records(m_spool).size(), 1u) << "recorded all the same";
}

// The spool's bound holds whatever crashed: a fatal-signal record takes a place like a report,
// one that finds no room is dropped at the next start with one line, and none stays to be tried
// (and refused) again at every later start.
TEST_F(CrashDeliveryTest, FatalSignalRecordsCountTowardTheSpoolsBound)
{
    const std::string recordText = "PXFATAL 1\nlaunched 1\nversion 1\nsignal 11\ntime 2\nframe 0x1\nmaps\n";
    // In each row the reports afterwards are the reports plus the records minus the dropped ones:
    // 19 + 2 - 1 = 20 where a single place is left.
    struct Case {
        size_t reports;
        size_t records;
        size_t reportsAfter;
        size_t dropped;
    };
    const Case cases[] = {
        { 20, 3, 20, 3 }, // full: every record dropped
        { 21, 2, 21, 2 }, // over the bound already (an earlier build's spool): nothing added
        { 19, 2, 20, 1 }, // one place: the oldest record takes it
        { 0, 2, 2, 0 },
    };
    LocalReportEndpoint endpoint;
    endpoint.setStatus(503); // nothing leaves the spool
    for (const auto& entry : cases) {
        SCOPED_TRACE(testing::Message() << entry.reports << " reports, " << entry.records << " records");
        g_mkdir_with_parents(m_spool.c_str(), 0700);
        CrashSpool spool(m_spool);
        for (size_t i = 0; i < entry.reports; ++i) {
            std::string error;
            std::string name = spool.newReportName();
            // Written directly by name because this takes reports past the bound, as the row with
            // 21 needs; adding them through the spool's add would be refused once it is full.
            ASSERT_TRUE(spool.writeAtomically(name, R"({"events": []})", error)) << error;
        }
        for (size_t i = 0; i < entry.records; ++i)
            g_file_set_contents(
                (m_spool + "/" + std::to_string(i + 1) + "-1.signal").c_str(), recordText.c_str(), -1, nullptr);

        CapturedLog log;
        {
            auto reporter = makeReporter(endpoint.url());
            reporter->start();
            reporter->waitUntilIdle();
        }
        // No record stays, whether it became a report or was dropped; one left behind would be
        // tried again at the next start.
        EXPECT_TRUE(FatalSignalRecorder::records(m_spool).empty());
        EXPECT_EQ(spool.pending().size(), entry.reportsAfter);
        EXPECT_EQ(log.count("its record is dropped"), entry.dropped);
        // A record without a place is turned away before any attempt to store it, so the one line
        // about dropping it is all that is logged.
        EXPECT_EQ(log.count("could not be stored"), 0u);

        // The next start finds nothing of the records.
        log.lines.clear();
        {
            auto reporter = makeReporter(endpoint.url());
            reporter->start();
            reporter->waitUntilIdle();
        }
        // Not one line may mention a record now, neither a new report made of one nor another
        // refusal.
        EXPECT_EQ(log.count("record"), 0u);
        EXPECT_EQ(spool.pending().size(), entry.reportsAfter);
        // Each row needs an empty spool, so the fixture is taken down and set up again by hand.
        // The test framework's own TearDown then clears the folder made after the last row.
        TearDown();
        SetUp();
    }
}

TEST_F(CrashDeliveryTest, ARecordTakesAPlaceAReportCannotHave)
{
    CrashSpool spool(m_spool);
    std::string error;
    // Stops one short of the limit, so exactly one place is left, whatever the limit is.
    for (size_t i = 0; i + 1 < spool.limits().maxReports; ++i)
        ASSERT_TRUE(spool.add(R"({"events": []})", error)) << error;
    // The text is not a complete record, yet the file takes the last place: it is counted by being
    // there, not by what it holds.
    g_file_set_contents((m_spool + "/1-1.signal").c_str(), "PXFATAL 1\n", -1, nullptr);
    EXPECT_FALSE(spool.add(R"({"events": []})", error));
    EXPECT_NE(error.find("full"), std::string::npos) << error;
}

// A fatal signal on a full disk: no record at all rather than an empty or cut one under the
// record's name (which the next start would throw away, so that crash would go unreported).
TEST_F(CrashDeliveryTest, AFatalSignalOnAFullDiskLeavesNoRecord)
{
    SmallDisk disk(16 * 1024);
    SCOPED_TRACE(disk.description());
    std::string spool = disk.path() + "/crash-reports";
    // The folder has to exist before the disk is filled, since making it needs space too.
    ASSERT_EQ(g_mkdir_with_parents(spool.c_str(), 0700), 0);
    disk.fill();

    int status = crashAChildWithTheRecorder(spool);
    ASSERT_NE(status, -1);
    // Death by signal also shows that the recorder was installed on the full disk, as a failed
    // installation would have ended in exit status 3. The missing record is then due to the write.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);

    EXPECT_TRUE(FatalSignalRecorder::records(spool).empty());
    std::vector<std::string> left;
    // The folder itself is listed because a half-written file may have a temporary name that the
    // list of records leaves out. g_dir_read_name skips only "." and "..", so hidden names show up
    // here.
    GDir* entries = g_dir_open(spool.c_str(), 0, nullptr);
    while (const char* name = entries ? g_dir_read_name(entries) : nullptr)
        left.emplace_back(name);
    if (entries)
        g_dir_close(entries);
    EXPECT_TRUE(left.empty()) << "left in the spool: " << testing::PrintToString(left);
}

} // namespace
