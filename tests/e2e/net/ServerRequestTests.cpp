// Server requests from a page in the real host: doXHRRequest and doFormUpload against the local
// HTTPS test server, with its certificate authority trusted through the test setting.
#include "HostProcess.h"
#include "HttpsTestServer.h"
#include "TestSession.h"
#include "Waiting.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh server, session and host. Members are destroyed in reverse order, so the
// host goes first, while the session and the server it talks to still exist.
class ServerRequestsEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        bundle = session.makeBundle("tests/e2e/net/pages");
        std::filesystem::create_directories(session.root() + "/recorded");
        // These are 14 bytes with the newline, the size that the "too large" message in the upload
        // test quotes.
        std::ofstream(session.root() + "/upload.txt") << "file contents\n";
        // The origins and paths are known only at run time, so they reach the page as a script. It
        // must be written after makeBundle() has made the HTML folder and before the host starts
        // on the bundle.
        std::ofstream(bundle + "/HTML/config.js") << "var E2E = {\n"
                                                  << "  origin: \"" << server.origin("good") << "\",\n"
                                                  << "  selfSignedOrigin: \"" << server.origin("selfsigned") << "\",\n"
                                                  << "  fileURL: \"file://" << session.root() << "/upload.txt\",\n"
                                                  << "  recordFolder: \"" << session.root() << "/recorded\",\n"
                                                  << "};\n";
        host = std::make_unique<HostProcess>(session,
            HostProcess::Options { .resources = bundle, .environment = { "PLIVOX_EXTRA_CA_FILE=" + server.caFile() } });
    }

    // The JSON the page reported for one case.
    std::string answer(const std::string& name)
    {
        auto line = host->waitForLine("E2E " + name + ": ", 20s);
        // A time-out becomes a text that matches no expected answer, so the comparison fails with
        // a readable message.
        if (!line)
            return "(no answer)";
        // The 6 counts "E2E " and ": ". For xhr-404 the marker is 7 + 6 = 13 characters long, and
        // the JSON starts right after it, wherever in the line the marker stands.
        return line->substr(line->find("E2E " + name + ": ") + name.size() + 6);
    }

    HttpsTestServer server;
    TestSession session;
    std::string bundle;
    std::unique_ptr<HostProcess> host;
};

} // namespace

TEST_F(ServerRequestsEndToEnd, RequestsReachTheirCallbacksWithDecodedAnswers)
{
    struct Case {
        const char* name;
        std::vector<std::string> expected; // parts of the reported JSON, in order
    } cases[] = {
        { "xhr-success",
            { "\"outcome\":\"success\"", "\"tag\":\"a\"", "\"attributes\":{\"x\":\"1\"}", "\"tag\":\"b\"",
                "\"text\":\"hithere & more\"", "<a x=\\\"1\\\">hi<b/>there &amp; more</a>" } },
        { "xhr-404", { "\"outcome\":\"failure\"", "(404)", ",404]" } },
        { "xhr-empty", { "\"args\":[\"(nil)\"]" } },
        { "xhr-bad-header", { "\"args\":[\"Error reading PX header from response: only;three;parts\"]" } },
        { "xhr-fields-not-object", { "\"outcome\":\"failure\"", "must be an object" } },
        { "xhr-untrusted", { "\"outcome\":\"failure\"", ",0]" } },
    };
    for (const auto& c : cases) {
        std::string reported = answer(c.name);
        size_t position = 0;
        for (const auto& part : c.expected) {
            // Each search starts where the part before it was found, which enforces the order. A
            // missing part leaves the position alone, so the later parts are still checked.
            size_t found = reported.find(part, position);
            EXPECT_NE(found, std::string::npos) << c.name << ": expected " << part << " in " << reported;
            if (found != std::string::npos)
                position = found;
        }
    }
    // Exactly one callback per request.
    EXPECT_EQ(host->linesContaining("E2E xhr-success: ").size(), 1u);
    EXPECT_EQ(host->linesContaining("E2E xhr-404: ").size(), 1u);
}

TEST_F(ServerRequestsEndToEnd, UploadsSendFieldsThenTheFileAndCheckSizesBeforeReturning)
{
    EXPECT_EQ(answer("upload-too-big"),
        "{\"outcome\":\"failure\",\"args\":[\"The file is too large to upload: it has 14 bytes, and the limit is 3 "
        "bytes.\"]}");
    EXPECT_EQ(answer("upload-too-big-before-return"), "true") << "a size failure is reported before the call returns";
    EXPECT_EQ(answer("upload-missing-before-return"), "true");
    EXPECT_NE(answer("upload-missing").find("\"outcome\":\"failure\""), std::string::npos);
    EXPECT_NE(answer("upload-not-file-url").find("\"outcome\":\"failure\""), std::string::npos);
    EXPECT_EQ(answer("upload-success"), "{\"outcome\":\"success\",\"args\":[\"1\"]}");
    EXPECT_EQ(answer("upload-server-error-text"), "{\"outcome\":\"failure\",\"args\":[\"quota exceeded\"]}");

    // The folder is the one that config.js gives the page as recordFolder.
    std::string body = readFile(session.root() + "/recorded/request-1.body");
    size_t chat = body.find("name=\"chatId\"");
    size_t note = body.find("name=\"note\"");
    size_t file = body.find("name=\"filecontainer[]\"; filename=\"upload.txt\"");
    // Only this position needs its own check: a missing chatId or note would be npos, the largest
    // size_t, and fail the comparisons below, whereas a missing file part would let "note < file"
    // pass.
    ASSERT_NE(file, std::string::npos) << body;
    EXPECT_LT(chat, note) << "fields come in ascending key order";
    EXPECT_LT(note, file) << "fields come before the file";
    // Searching from the file part's header shows that the contents follow it rather than stand
    // somewhere earlier in the body.
    EXPECT_NE(body.find("file contents\n", file), std::string::npos);
}
