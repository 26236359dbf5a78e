/*
 * Sends requests and file uploads through the two script services to a local HTTPS server and
 * checks what the page's callbacks receive. The query of a URL tells the server how to answer, and
 * with "record=" it leaves the request it got in a folder, where tests compare it byte for byte.
 * Answers arrive while the main loop runs, so tests start an exchange, run the loop until a
 * callback was called, and then a little longer to catch a second call. Tables of cases cover the
 * failures, and a last group uses short time and size limits.
 */
#include "HttpsTestServer.h"
#include "NetTestSupport.h"
#include "log/Log.h"
#include "log/LogBoundary.h"
#include "net/CurlHttpClient.h"
#include "net/FileUploadService.h"
#include "net/RequestLimits.h"
#include "net/ScriptRequestService.h"
#include "util/Boundary.h"
#include "util/GUniquePtr.h"

#include <algorithm>
#include <stdexcept>

#include <cstdlib>
#include <fstream>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sstream>

using namespace nettest;

namespace {

// A ceiling for a hanging test; waits end as soon as their condition holds.
constexpr int s_timeoutMilliseconds = 20000;

// A file that does not exist reads as an empty string, which the too-big upload test uses to show
// that no request was recorded.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Holds one server for a test suite, and a record folder, services and callbacks that are new for
// each test. Suites derived from it run the static set-up again and so start a server of their
// own.
class NetworkRequestTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new HttpsTestServer;
        // Makes the test certificate authority known to the client through the environment, so it
        // holds for the whole process until it is unset.
        setenv("PLIVOX_EXTRA_CA_FILE", s_server->caFile().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("PLIVOX_EXTRA_CA_FILE");
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        GUniquePtr<GError> error;
        m_recordFolder.reset(g_dir_make_tmp("px-record-XXXXXX", &GOutPtr(error)));
    }

    void TearDown() override
    {
        // Recorded requests are numbered from 1, and names that do not exist are simply not
        // removed. A test that recorded more than 63 requests would leave files here, and the
        // folder could not be removed.
        for (int i = 1; i < 64; ++i) {
            std::string base = std::string(m_recordFolder.get()) + "/request-" + std::to_string(i);
            g_unlink((base + ".headers").c_str());
            g_unlink((base + ".body").c_str());
        }
        for (const auto& path : m_files)
            g_unlink(path.c_str());
        g_rmdir(m_recordFolder.get());
    }

    // The certificate name picks the port and with it the certificate the client sees; the query
    // picks the answer.
    static std::string url(const std::string& certificate, const std::string& query)
    {
        return s_server->origin(certificate) + "/api?" + query;
    }

    std::string recordQuery() const { return std::string("record=") + m_recordFolder.get(); }
    // recorded(1, "body") reads request-1.body, the body of the first request the server recorded
    // in this test.
    std::string recorded(int number, const char* kind) const
    {
        return readFile(std::string(m_recordFolder.get()) + "/request-" + std::to_string(number) + "." + kind);
    }

    // Returns a file URL, the form the upload service takes, and notes the path so TearDown can
    // remove the file. The temporary stream is closed at the end of its statement, so the contents
    // are on disk before the URL is used.
    std::string makeFile(const std::string& name, const std::string& contents)
    {
        std::string path = std::string(m_recordFolder.get()) + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        m_files.push_back(path);
        GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        return uri.get();
    }

    // Waits until one of the two functions was called, then a little longer to see that
    // nothing else arrives: exactly one call in all.
    void waitForOneCall()
    {
        ASSERT_TRUE(
            runMainLoopUntil([&] { return success->calls.size() + failure->calls.size() > 0; }, s_timeoutMilliseconds));
        // The condition is never true, so the loop runs for the full 50 milliseconds.
        runMainLoopUntil([] { return false; }, 50);
        ASSERT_EQ(success->calls.size() + failure->calls.size(), 1u);
    }

    static HttpsTestServer* s_server;
    GUniquePtr<char> m_recordFolder;
    std::vector<std::string> m_files;
    ScriptRequestService requests;
    // Stands in for the translation of messages: it joins the key and its first two arguments with
    // colons, so a test sees both which text was chosen and what was filled in.
    FileUploadService uploads { [](const std::string& key, const std::vector<std::string>& arguments) {
        return key + ":" + arguments.at(0) + ":" + arguments.at(1);
    } };
    // Success and failure are separate recorders, so a test can tell which of them was called.
    std::shared_ptr<RecordingCallback> success = std::make_shared<RecordingCallback>();
    std::shared_ptr<RecordingCallback> failure = std::make_shared<RecordingCallback>();
};

HttpsTestServer* NetworkRequestTest::s_server = nullptr;

TEST_F(NetworkRequestTest, EnvelopeFromTheServerReachesSuccess)
{
    // The envelope is binary, so it travels in the query as hex digits and the server sends the
    // decoded bytes back as its body.
    std::string target
        = url("good", "hex=" + hexQueryValue(compressedEnvelope("<r k=\"v\">t</r>")) + "&" + recordQuery());
    // The recorded form below has cmd first although username is given first. The plus sign is
    // escaped twice: "a+b" becomes "a%2Bb", and its percent sign then becomes "%25", giving
    // "a%252Bb".
    requests.doXHRToUrl(target, Value(Value::Dictionary { { "username", Value("a+b") }, { "cmd", Value("x y") } }),
        success, failure, "test");
    waitForOneCall();
    // The text after << is evaluated only when the check fails. The one call was then a failure,
    // so calls[0] exists.
    ASSERT_EQ(success->calls.size(), 1u) << failure->calls[0].arguments[0].asString();
    EXPECT_EQ(success->calls[0].description, "doXHRToUrl success callback:" + target);
    // The first argument is the parsed document, a dictionary for the root element; the second is
    // text that contains the XML itself.
    EXPECT_EQ(success->calls[0].arguments[0].asDictionary().find("text")->asString(), "t");
    EXPECT_NE(success->calls[0].arguments[1].asString().find("<r k=\"v\">t</r>"), std::string::npos);

    // What the server got: the form, and no headers beyond the client library's own.
    EXPECT_EQ(recorded(1, "body"), "cmd=x%20y&username=a%252Bb");
    std::string headers = recorded(1, "headers");
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(headers.rfind("POST /api?", 0), 0u) << headers;
    EXPECT_NE(headers.find("Content-Type: application/x-www-form-urlencoded\n"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("Cookie"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("Authorization"), std::string::npos) << headers;
}

// One failing request and what its failure callback must get. Whether a status is given also
// decides the expected number of arguments and the description.
struct XHRFailureCase {
    const char* name;
    const char* certificate;
    std::string query;
    std::string firstArgumentPart; // empty: any non-empty text
    std::optional<double> status; // none: a single argument
};

// Cases with a status failed in the exchange itself; 0 means that no HTTP answer came, as with a
// refused certificate. Cases without one got a complete answer with status 200 whose contents
// could not be used.
const XHRFailureCase s_xhrFailures[] = {
    { "status 404", "good", "status=404&text=gone", "Request failed: not found (404)", 404 },
    { "status 503", "good", "status=503", "Request failed: service unavailable (503)", 503 },
    { "empty body", "good", "status=200", "(nil)", std::nullopt },
    { "bad header", "good", "text=a;b;c", "Error reading PX header from response: a;b;c", std::nullopt },
    { "digest mismatch", "good", "text=compressed;0;0;1;0;x", "MD5 mismatched for compressed response data.",
        std::nullopt },
    { "raw XML that does not parse", "good", "text=r;;;0;3;<a>",
        "Unable to form XML document from our raw, generated UTF16 data. ", std::nullopt },
    { "expired certificate", "expired", "text=1", "certificate", 0 },
    { "self-signed certificate", "selfsigned", "text=1", "certificate", 0 },
    { "certificate for another host", "wronghost", "text=1", "", 0 },
    // The answer had begun, so its status is known; the body never arrives whole.
    { "connection dropped mid-download", "good", "size=300000&drop=100000", "", 200 },
};

class XHRFailures : public NetworkRequestTest, public testing::WithParamInterface<XHRFailureCase> { };

TEST_P(XHRFailures, ReachFailureOnce)
{
    const XHRFailureCase& testCase = GetParam();
    std::string target = url(testCase.certificate, testCase.query);
    requests.doXHRToUrl(target, Value(Value::Dictionary {}), success, failure, "test");
    waitForOneCall();
    ASSERT_EQ(failure->calls.size(), 1u);
    const auto& call = failure->calls[0];
    const std::string& text = call.arguments.at(0).asString();
    EXPECT_FALSE(text.empty());
    // An empty expected part is found in any text, so for those cases the check above for a
    // non-empty text is the one that counts.
    EXPECT_NE(text.find(testCase.firstArgumentPart), std::string::npos) << text;
    // Two arguments go with "failure2", a text and a status; one argument goes with "failure1",
    // the text alone.
    if (testCase.status) {
        ASSERT_EQ(call.arguments.size(), 2u);
        EXPECT_EQ(call.arguments[1], Value(*testCase.status));
        EXPECT_EQ(call.description, "doXHRToUrl failure2 callback:" + target);
    } else {
        EXPECT_EQ(call.arguments.size(), 1u);
        EXPECT_EQ(call.description, "doXHRToUrl failure1 callback:" + target);
    }
}

INSTANTIATE_TEST_SUITE_P(Network, XHRFailures, testing::ValuesIn(s_xhrFailures), nettest::CaseName());

// A page function whose delivery throws (here the native side of it) is one failure at the
// libcurl completion and its GLib source: one log line, and the client serves the next request.
class ThrowingCallback final : public ScriptCallback {
public:
    void invokeAsyncWithArguments(Value::Array, std::string) override
    {
        // Counted before the throw, so the test can wait for the call and see its number.
        ++calls;
        throw std::runtime_error("the page function is gone");
    }
    int calls { 0 };
};

TEST_F(NetworkRequestTest, ACompletionThatThrowsIsLoggedOnceAndTheClientGoesOn)
{
    // Sends failures caught at a boundary to the log, where the hook below picks them up.
    reportBoundaryFailuresToLog();
    std::vector<std::string> lines;
    Log::setHook([&](const std::string& line) {
        lines.push_back(line);
        return true;
    });
    auto throwing = std::make_shared<ThrowingCallback>();
    std::string target = url("good", "hex=" + hexQueryValue(compressedEnvelope("<r>1</r>")));
    // The same object serves as success and failure. If the exception from the success call led to
    // a failure call as well, the count would be 2.
    requests.doXHRToUrl(target, Value(Value::Dictionary {}), throwing, throwing, "test");
    ASSERT_TRUE(runMainLoopUntil([&] { return throwing->calls > 0; }, s_timeoutMilliseconds));
    runMainLoopUntil([] { return false; }, 50);
    EXPECT_EQ(throwing->calls, 1);
    auto failures = std::count_if(lines.begin(), lines.end(),
        [](auto& line) { return line.find("failed: the page function is gone") != std::string::npos; });
    EXPECT_EQ(failures, 1) << "log lines: " << lines.size();

    // Uses the same service again, now with callbacks that work, to show that the exception did
    // not leave the client stuck.
    requests.doXHRToUrl(url("good", "hex=" + hexQueryValue(compressedEnvelope("<r>2</r>"))),
        Value(Value::Dictionary {}), success, failure, "test");
    waitForOneCall();
    EXPECT_EQ(success->calls.size(), 1u);
    // The hook refers to the local vector of lines, so it must be taken off before that goes out
    // of scope.
    Log::setHook(nullptr);
    setBoundaryReporter(nullptr);
}

TEST_F(NetworkRequestTest, UnreachableHostAndOtherProtocolsFailWithStatusZero)
{
    // A port that was just free: nothing listens there.
    GRefPtr<GSocket> socket
        = adoptGRef(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr));
    GRefPtr<GInetAddress> loopback = adoptGRef(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    // Port 0 lets the system choose a free port; the bound address then tells which one it was.
    GRefPtr<GSocketAddress> address = adoptGRef(g_inet_socket_address_new(loopback.get(), 0));
    ASSERT_TRUE(g_socket_bind(socket.get(), address.get(), TRUE, nullptr));
    GRefPtr<GSocketAddress> bound = adoptGRef(g_socket_get_local_address(socket.get(), nullptr));
    int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
    g_socket_close(socket.get(), nullptr);

    // A refused connection, a scheme other than HTTPS and a text that is no URL end the same way:
    // a message and status 0.
    for (std::string target : { "https://127.0.0.1:" + std::to_string(port) + "/", std::string("file:///etc/hostname"),
             std::string("not a url") }) {
        // The recorder is used for three rounds, and waitForOneCall() counts its calls from the
        // start, so the earlier ones must go.
        failure->calls.clear();
        requests.doXHRToUrl(target, Value(Value::Dictionary {}), success, failure, "test");
        waitForOneCall();
        ASSERT_EQ(failure->calls.size(), 1u) << target;
        ASSERT_EQ(failure->calls[0].arguments.size(), 2u);
        EXPECT_FALSE(failure->calls[0].arguments[0].asString().empty());
        EXPECT_EQ(failure->calls[0].arguments[1], Value(0));
    }
}

TEST_F(NetworkRequestTest, TestCAIsTrustedOnlyThroughTheSetting)
{
    // The setting stays away until the answer is in, so the whole exchange runs without the test
    // authority.
    unsetenv("PLIVOX_EXTRA_CA_FILE");
    requests.doXHRToUrl(url("good", "text=1"), Value(Value::Dictionary {}), success, failure, "test");
    waitForOneCall();
    // Put back before the checks: a failed ASSERT leaves the test at once, and later tests in this
    // process need the setting.
    setenv("PLIVOX_EXTRA_CA_FILE", s_server->caFile().c_str(), 1);
    ASSERT_EQ(failure->calls.size(), 1u);
    EXPECT_EQ(failure->calls[0].arguments.at(1), Value(0));
}

TEST_F(NetworkRequestTest, TwoRequestsInFlightReachTheirOwnFunctions)
{
    auto success2 = std::make_shared<RecordingCallback>();
    auto failure2 = std::make_shared<RecordingCallback>();
    // The delay holds this answer back, so the request started first finishes last. Mixed-up
    // callbacks would show in the tag and in the description.
    std::string slow = url("good", "delay=700&hex=" + hexQueryValue(rawEnvelope("<slow/>")));
    std::string fast = url("good", "hex=" + hexQueryValue(rawEnvelope("<fast/>")));
    requests.doXHRToUrl(slow, Value(Value::Dictionary {}), success, failure, "one");
    requests.doXHRToUrl(fast, Value(Value::Dictionary {}), success2, failure2, "two");

    ASSERT_TRUE(runMainLoopUntil([&] { return !success2->calls.empty(); }, s_timeoutMilliseconds));
    EXPECT_TRUE(success->calls.empty()) << "the slow answer must not have arrived first";
    ASSERT_TRUE(runMainLoopUntil([&] { return !success->calls.empty(); }, s_timeoutMilliseconds));
    runMainLoopUntil([] { return false; }, 50);
    ASSERT_EQ(success->calls.size(), 1u);
    ASSERT_EQ(success2->calls.size(), 1u);
    EXPECT_TRUE(failure->calls.empty());
    EXPECT_TRUE(failure2->calls.empty());
    // The root element's name tells the two answers apart.
    EXPECT_EQ(success->calls[0].arguments[0].asDictionary().find("tag")->asString(), "slow");
    EXPECT_EQ(success2->calls[0].arguments[0].asDictionary().find("tag")->asString(), "fast");
    EXPECT_EQ(success->calls[0].description, "doXHRToUrl success callback:" + slow);
}

TEST_F(NetworkRequestTest, UploadSendsFieldsThenTheFile)
{
    std::string contents = std::string("line one\r\n--not-a-boundary\r\n\x00\xFF", 29);
    std::string fileURL = makeFile("notes.txt", contents);
    std::string target = url("good", "text=1&" + recordQuery());
    // The second argument is the largest size allowed. A file of exactly that size goes through,
    // as here; one byte more is refused, as in the too-big test.
    uploads.doFormUploadToUrl(target, contents.size(),
        Value(Value::Dictionary {
            { "password", Value("p+q") }, { "chat", Value(Value::Dictionary { { "id", Value(7) } }) } }),
        fileURL, success, failure);
    waitForOneCall();
    ASSERT_EQ(success->calls.size(), 1u) << failure->calls[0].arguments[0].asString();
    // The answer "1" counts as success and is handed on as it came.
    EXPECT_EQ(success->calls[0].arguments, Value::Array { Value("1") });
    EXPECT_EQ(success->calls[0].description, "doFormUploadToUrl success callback:" + fileURL + " / " + target);

    std::string headers = recorded(1, "headers");
    auto typeAt = headers.find("Content-Type: multipart/form-data; boundary=");
    ASSERT_NE(typeAt, std::string::npos) << headers << recorded(1, "body");
    auto boundaryStart = typeAt + strlen("Content-Type: multipart/form-data; boundary=");
    // The boundary is chosen by the client, so it is taken from the recorded header. In the body
    // each use of it has two more dashes in front.
    std::string boundary = "--" + headers.substr(boundaryStart, headers.find('\n', boundaryStart) - boundaryStart);

    // The nested dictionary is flattened to "chat[id]" and comes before "password". Values are
    // sent raw here, so "p+q" keeps its plus, unlike in the form request. The file is the last
    // part, and the closing boundary ends in two dashes.
    std::string expected = boundary + "\r\nContent-Disposition: form-data; name=\"chat[id]\"\r\n\r\n7\r\n" + boundary
        + "\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\np+q\r\n" + boundary
        + "\r\nContent-Disposition: form-data; name=\"filecontainer[]\"; filename=\"notes.txt\"\r\n"
        + "Content-Type: text/plain\r\n\r\n" + contents + "\r\n" + boundary + "--\r\n";
    EXPECT_EQ(recorded(1, "body"), expected);
}

TEST_F(NetworkRequestTest, LargeUploadArrivesWhole)
{
    // Past the size where the client asks the server to confirm before it sends the body.
    std::string contents(3 * 1024 * 1024 + 7, '\0');
    // A pattern that makes lost or moved blocks visible: it runs 0, 131, 11, 142 and repeats after
    // 251 bytes. As 251 is odd and prime, blocks of a power-of-two size do not line up with it.
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<char>(i * 131 % 251);
    std::string fileURL = makeFile("large.bin", contents);
    uploads.doFormUploadToUrl(url("good", "text=1&" + recordQuery()), contents.size(), Value(Value::Dictionary {}),
        fileURL, success, failure);
    waitForOneCall();
    ASSERT_EQ(success->calls.size(), 1u) << failure->calls[0].arguments[0].asString();
    std::string body = recorded(1, "body");
    // The contents are searched for together with the part headers before them and the line break
    // after them, so a shortened or lengthened file does not match.
    EXPECT_NE(body.find("filename=\"large.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" + contents + "\r\n"),
        std::string::npos);
}

TEST_F(NetworkRequestTest, ConnectionDroppedMidUploadFailsOnce)
{
    std::string contents(2 * 1024 * 1024, 'u');
    std::string fileURL = makeFile("dropped.bin", contents);
    // The query makes the server drop the connection during the upload; the file is far larger
    // than the number given, so the body cannot have been sent whole.
    std::string target = url("good", "dropupload=65536");
    uploads.doFormUploadToUrl(target, contents.size(), Value(Value::Dictionary {}), fileURL, success, failure);
    waitForOneCall();
    // Long enough for a late second delivery of the same transfer to show.
    runMainLoopUntil([] { return false; }, 500);
    ASSERT_EQ(failure->calls.size(), 1u);
    EXPECT_TRUE(success->calls.empty());
    ASSERT_EQ(failure->calls[0].arguments.size(), 1u);
    EXPECT_FALSE(failure->calls[0].arguments[0].asString().empty());
    // A broken transfer is reported as "failure4" with the text as the single argument; unlike for
    // requests, no status is passed.
    EXPECT_EQ(failure->calls[0].description, "doFormUploadToUrl failure4 callback:" + fileURL + " / " + target);

    // The service goes on: the next upload arrives.
    failure->calls.clear();
    // The limit 3 is the exact size of "abc", so this upload is allowed.
    uploads.doFormUploadToUrl(
        url("good", "text=1"), 3, Value(Value::Dictionary {}), makeFile("next.bin", "abc"), success, failure);
    waitForOneCall();
    EXPECT_EQ(success->calls.size(), 1u);
}

// One failing upload: how the server answers, the exact text expected and how the description
// begins.
struct UploadCase {
    const char* name;
    const char* certificate;
    std::string query;
    std::string argument; // empty: any text naming the certificate problem
    const char* descriptionPrefix;
};

// Any answer other than exactly "1" is an error text, so even "1" with a line break fails. Answers
// up to 199999 bytes are passed on whole; at 200000 a fixed text takes their place. A bad status
// wins over a body of "1". The server's own text goes with "failure2", a failed status or
// connection with "failure4".
const UploadCase s_uploads[] = {
    { "server error text", "good", "text=Disk%20full", "Disk full", "doFormUploadToUrl failure2 value response:" },
    { "one and a line break", "good", "text=1%0A", "1\n", "doFormUploadToUrl failure2 value response:" },
    { "199999 bytes passed on", "good", "size=199999", std::string(199999, 'e'),
        "doFormUploadToUrl failure2 value response:" },
    { "200000 bytes too large", "good", "size=200000",
        "Response indicated error but the response was too large to parse",
        "doFormUploadToUrl failure2 value response:" },
    { "status 500", "good", "status=500&text=1", "Request failed: internal server error (500)",
        "doFormUploadToUrl failure4 callback:" },
    { "expired certificate", "expired", "text=1", "", "doFormUploadToUrl failure4 callback:" },
    { "certificate for another host", "wronghost", "text=1", "", "doFormUploadToUrl failure4 callback:" },
};

class UploadOutcomes : public NetworkRequestTest, public testing::WithParamInterface<UploadCase> { };

TEST_P(UploadOutcomes, ReachFailureOnceWithOneText)
{
    std::string fileURL = makeFile("a.bin", "abc");
    std::string target = url(GetParam().certificate, GetParam().query);
    // The limit is far above the three bytes of the file, so the size check plays no part in these
    // cases.
    uploads.doFormUploadToUrl(target, 1e6, Value(Value::Dictionary {}), fileURL, success, failure);
    waitForOneCall();
    ASSERT_EQ(failure->calls.size(), 1u);
    ASSERT_EQ(failure->calls[0].arguments.size(), 1u);
    const std::string& text = failure->calls[0].arguments[0].asString();
    if (GetParam().argument.empty())
        EXPECT_FALSE(text.empty());
    else
        EXPECT_EQ(text, GetParam().argument);
    EXPECT_EQ(failure->calls[0].description, GetParam().descriptionPrefix + fileURL + " / " + target);
}

INSTANTIATE_TEST_SUITE_P(Network, UploadOutcomes, testing::ValuesIn(s_uploads), nettest::CaseName());

// Every request ends, under limits short enough for a test: a server that trickles, an answer
// that never ends and one that announces more than the client takes each end in one failure
// with a text staff can read, and the client never holds more of an answer than its limit.
enum class Exchange { Request, Upload };

// One exchange that would break a limit, and the text that must reach the failure callback.
struct LimitCase {
    const char* name;
    Exchange exchange;
    std::string query;
    const char* text;
};

// 1.5 seconds and 1048576 bytes, small enough for the cases to end quickly and well within the 20
// seconds a test waits.
const RequestLimits s_testLimits { std::chrono::milliseconds(1500), 1024 * 1024 };

// Trickled answers run into the time limit and endless ones into the size limit. The announced
// length 1048577 is one byte past the limit, though only "abc" is given as the body, so the
// announcement alone must be enough to refuse it.
const LimitCase s_limitCases[] = {
    { "request trickled 2 bytes a second", Exchange::Request, "trickle=2", RequestLimits::timeLimitText },
    { "request answered without end", Exchange::Request, "endless=1", RequestLimits::answerSizeLimitText },
    { "request announced past the limit", Exchange::Request, "announce=1048577&text=abc",
        RequestLimits::answerSizeLimitText },
    { "upload trickled 2 bytes a second", Exchange::Upload, "trickle=2", RequestLimits::timeLimitText },
    { "upload answered without end", Exchange::Upload, "endless=1", RequestLimits::answerSizeLimitText },
    { "upload announced past the limit", Exchange::Upload, "announce=1048577&text=abc",
        RequestLimits::answerSizeLimitText },
};

class LimitedExchanges : public NetworkRequestTest, public testing::WithParamInterface<LimitCase> { };

TEST_P(LimitedExchanges, EndInOneFailureHoldingNoMoreThanTheLimit)
{
    const LimitCase& testCase = GetParam();
    // The test keeps the client itself, because it reads the buffer size and the open transfers
    // from it.
    std::shared_ptr<CurlHttpClient> client = CurlHttpClient::create();
    // Hands the same client to both services, so the figures read below cover whichever of them
    // makes the exchange.
    auto factory = [client] { return std::shared_ptr<HttpClient>(client); };
    ScriptRequestService limitedRequests(factory, ScriptRequestService::defaultInlineLimit, s_testLimits);
    FileUploadService limitedUploads(
        [](const std::string& key, const std::vector<std::string>&) { return key; }, factory, s_testLimits);

    std::string target = url("good", testCase.query);
    std::string fileURL = makeFile("a.bin", "abc");
    if (testCase.exchange == Exchange::Request)
        limitedRequests.doXHRToUrl(target, Value(Value::Dictionary {}), success, failure, "test");
    else
        limitedUploads.doFormUploadToUrl(target, 1e6, Value(Value::Dictionary {}), fileURL, success, failure);

    size_t mostBuffered = 0;
    bool answered = runMainLoopUntil(
        [&] {
            // Samples the peak on each check of the condition, since the buffer may already be
            // released once the failure arrives.
            mostBuffered = std::max(mostBuffered, client->bufferedBytes());
            // Passing the limit ends the wait too, so an unbounded answer fails the check below
            // instead of filling memory until the time-out.
            return success->calls.size() + failure->calls.size() > 0 || mostBuffered > s_testLimits.answerSizeLimit;
        },
        s_timeoutMilliseconds);
    EXPECT_LE(mostBuffered, s_testLimits.answerSizeLimit);
    ASSERT_TRUE(answered) << "no answer";
    // Long enough for a late second delivery of the same transfer to show.
    runMainLoopUntil([] { return false; }, 500);
    EXPECT_TRUE(success->calls.empty());
    ASSERT_EQ(failure->calls.size(), 1u);
    const auto& call = failure->calls[0];
    EXPECT_EQ(call.arguments.at(0).asString(), testCase.text);
    if (testCase.exchange == Exchange::Request) {
        // The answer had begun: its status is known, as for any request cut off mid-answer.
        ASSERT_EQ(call.arguments.size(), 2u);
        EXPECT_EQ(call.arguments[1], Value(200));
        EXPECT_EQ(call.description, "doXHRToUrl failure2 callback:" + target);
    } else {
        EXPECT_EQ(call.arguments.size(), 1u);
        EXPECT_EQ(call.description, "doFormUploadToUrl failure4 callback:" + fileURL + " / " + target);
    }
    // A transfer cut off at a limit must also be taken off the client, not just reported.
    EXPECT_EQ(client->transfersInFlight(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Network, LimitedExchanges, testing::ValuesIn(s_limitCases), nettest::CaseName());

TEST_F(NetworkRequestTest, TooBigUploadFailsBeforeTheCallReturns)
{
    std::string fileURL = makeFile("big.bin", "12345");
    // The file has 5 bytes and the limit is 4. The failure is checked before any main loop runs,
    // so it must be delivered inside the call itself.
    uploads.doFormUploadToUrl(url("good", recordQuery()), 4, Value(Value::Dictionary {}), fileURL, success, failure);
    ASSERT_EQ(failure->calls.size(), 1u);
    // The key with the limit and the file size, in that order, as joined by the fixture's text
    // function.
    EXPECT_EQ(failure->calls[0].arguments, Value::Array { Value("activityLog.UploadFileTooBig:4:5") });
    runMainLoopUntil([] { return false; }, 100);
    // The URL asks for recording, so a request that was sent would have left a headers file.
    // Reading the missing file gives the empty string.
    EXPECT_EQ(recorded(1, "headers"), "") << "no request may be made";
    EXPECT_EQ(failure->calls.size(), 1u);
}

} // namespace
