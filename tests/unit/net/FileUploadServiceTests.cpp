/*
 * Uploads real temporary files through the form upload service while fake HTTP clients stand in
 * for the network. A test turns a path into a file URL and calls the service, then either inspects
 * the request a fake kept or calls that request's completion with a chosen response. The fixture
 * shares two recording callbacks, the clients handed out so far and the last localized key and
 * arguments. A refusal before sending shows as one failure call with the client list still empty.
 * The last two tests stand apart from the fixture and cover the string table's text and a file
 * that grows after it was opened.
 */
#include "NetTestSupport.h"
#include "net/FileUploadService.h"
#include "util/GUniquePtr.h"
#include "util/Localization.h"

#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nettest;

namespace {

const std::string s_url = "https://help.example.test/upload";

class FileUploadServiceTest : public testing::Test {
protected:
    // Both lambdas write to members declared before service, so those members exist when the
    // service is built and are destroyed after it.
    FileUploadServiceTest()
        : service(
            [this](const std::string& key, const std::vector<std::string>& arguments) {
                localizedKey = key;
                localizedArguments = arguments;
                // With a limit of 100 and a size of 101 this gives "too big: 100 < 101"; at()
                // throws if fewer than two arguments arrive.
                return "too big: " + arguments.at(0) + " < " + arguments.at(1);
            },
            [this] {
                // Each call makes a new client, and the list keeps a reference so that a test can
                // still read its requests after the upload call returns.
                auto client = std::make_shared<FakeHttpClient>();
                clients.push_back(client);
                return client;
            })
    {
        GUniquePtr<GError> error;
        // GLib replaces the XXXXXX and creates the folder, so parallel runs do not share files.
        folder.reset(g_dir_make_tmp("px-upload-XXXXXX", &GOutPtr(error)));
    }

    ~FileUploadServiceTest() override
    {
        // A pending completion holds its own client: let go of them, as a finished upload does.
        for (auto& client : clients)
            client->sent.clear();
        // The files go first because rmdir removes only an empty folder.
        for (const auto& path : made)
            unlink(path.c_str());
        rmdir(folder.get());
    }

    std::string makeFile(const std::string& name, size_t size)
    {
        std::string path = std::string(folder.get()) + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file, so its full size is on disk before the path is returned.
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        made.push_back(path);
        return path;
    }

    static std::string fileURL(const std::string& path)
    {
        // The path must be absolute, as g_filename_to_uri returns null for a relative one. It also
        // escapes: "report final.txt" ends the URL as "report%20final.txt".
        GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        return uri.get();
    }

    void upload(const std::string& url, double limit, const Value& args = Value(Value::Dictionary {}))
    {
        service.doFormUploadToUrl(s_url, limit, args, url, success, failure);
    }

    GUniquePtr<char> folder;
    std::vector<std::string> made;
    std::string localizedKey;
    std::vector<std::string> localizedArguments;
    std::vector<std::shared_ptr<FakeHttpClient>> clients;
    FileUploadService service;
    std::shared_ptr<RecordingCallback> success = std::make_shared<RecordingCallback>();
    std::shared_ptr<RecordingCallback> failure = std::make_shared<RecordingCallback>();
};

// The limit is inclusive: 100 bytes against a limit of 100 are sent.
TEST_F(FileUploadServiceTest, FileOfExactlyTheLimitIsSentAfterTheFields)
{
    std::string url = fileURL(makeFile("report final.txt", 100));
    upload(url, 100,
        Value(Value::Dictionary {
            { "z", Value("last") }, { "password", Value("p+q") }, { "a", Value(Value::Array { Value(1) }) } }));
    EXPECT_TRUE(failure->calls.empty());
    ASSERT_EQ(clients.size(), 1u);
    ASSERT_EQ(clients[0]->sent.size(), 1u);
    const HttpRequest& request = clients[0]->sent[0].request;
    EXPECT_EQ(request.url, s_url);
    EXPECT_EQ(request.bodyKind, HttpRequest::BodyKind::MultipartForm);
    // The fields come out sorted by name although they went in as z, password, a. The array adds
    // [] to its name, the number becomes text, and the plus sign in the password stays unescaped,
    // unlike in a URL-encoded body.
    std::vector<FormField> expected { { "a[]", "1" }, { "password", "p+q" }, { "z", "last" } };
    EXPECT_EQ(request.fields, expected);
    ASSERT_TRUE(request.file);
    EXPECT_EQ(request.file->fieldName, "filecontainer[]");
    // The blank is back, so the name is taken from the decoded path and not from the URL.
    EXPECT_EQ(request.file->fileName, "report final.txt");
    EXPECT_EQ(request.file->contentType, "text/plain");
    EXPECT_EQ(request.file->file->size(), 100u);
}

// The same file is uploaded twice without completing the first, and the second must not reuse the
// first one's client.
TEST_F(FileUploadServiceTest, EachUploadHasItsOwnClient)
{
    std::string url = fileURL(makeFile("a.bin", 1));
    upload(url, 10);
    upload(url, 10);
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0]->sent.size(), 1u);
    EXPECT_EQ(clients[1]->sent.size(), 1u);
}

// Every file holds the same single byte, so only the name can decide the type. A missing or
// unknown extension falls back to application/octet-stream.
TEST_F(FileUploadServiceTest, ContentTypeFromTheExtension)
{
    struct Case {
        const char* name;
        const char* type;
    } cases[] = { { "p.png", "image/png" }, { "d.pdf", "application/pdf" }, { "noext", "application/octet-stream" },
        { "x.unknownext42", "application/octet-stream" } };
    for (const auto& testCase : cases) {
        std::string error;
        auto file = UploadFile::open(fileURL(makeFile(testCase.name, 1)), error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->contentType(), testCase.type) << testCase.name;
    }
}

TEST_F(FileUploadServiceTest, OneByteTooManyIsRefusedBeforeAnyRequest)
{
    std::string url = fileURL(makeFile("big.txt", 101));
    upload(url, 100);
    EXPECT_TRUE(clients.empty());
    EXPECT_TRUE(success->calls.empty());
    ASSERT_EQ(failure->calls.size(), 1u);
    EXPECT_EQ(localizedKey, "activityLog.UploadFileTooBig");
    // The limit comes first and the size second, both as whole numbers without a decimal point.
    EXPECT_EQ(localizedArguments, (std::vector<std::string> { "100", "101" }));
    EXPECT_EQ(failure->calls[0].arguments, Value::Array { Value("too big: 100 < 101") });
    EXPECT_EQ(failure->calls[0].description, "doFormUploadToUrl failure/Toobig callback:" + url + " / " + s_url);
}

TEST_F(FileUploadServiceTest, FilesThatCannotBeSizedFailBeforeAnyRequest)
{
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test instead
    // of failing.
    mkfifo((std::string(folder.get()) + "/fifo").c_str(), 0600);
    // makeFile did not create the pipe, so it is listed here by hand; otherwise the folder could
    // not be removed.
    made.push_back(std::string(folder.get()) + "/fifo");
    struct Case {
        // This name lives in the struct's own scope, so the initialisers below still call the
        // fixture's fileURL function.
        std::string fileURL;
        std::string errorPart;
    } cases[] = {
        { fileURL(std::string(folder.get()) + "/missing.txt"), "No such file or directory" },
        { "https://example.test/file.txt", "file" },
        { "not a url", "not a url" },
        { fileURL(folder.get()), "not a regular file" },
        { fileURL(std::string(folder.get()) + "/fifo"), "not a regular file" },
        { "file://elsewhere.example/etc/hostname", "another host" },
    };
    for (const auto& testCase : cases) {
        // The callback is shared by all cases, so the count of one below holds only if earlier
        // calls are dropped.
        failure->calls.clear();
        // The limit is far above any of these files, so size cannot be the reason for the failure.
        upload(testCase.fileURL, 1e9);
        ASSERT_EQ(failure->calls.size(), 1u) << testCase.fileURL;
        const std::string& text = failure->calls[0].arguments.at(0).asString();
        EXPECT_NE(text.find(testCase.errorPart), std::string::npos) << text;
        EXPECT_EQ(failure->calls[0].description,
            "doFormUploadToUrl failure/SizeErr callback:" + testCase.fileURL + " / " + s_url);
    }
    EXPECT_TRUE(clients.empty());
    EXPECT_TRUE(success->calls.empty());
}

TEST_F(FileUploadServiceTest, FieldsThatAreNotAnObjectFailAtOnce)
{
    // The file exists and fits the limit, which leaves the string given as fields as the only
    // cause.
    upload(fileURL(makeFile("f.txt", 1)), 10, Value("fields"));
    EXPECT_TRUE(clients.empty());
    ASSERT_EQ(failure->calls.size(), 1u);
    EXPECT_EQ(failure->calls[0].arguments, Value::Array { Value("doFormUpload: the form fields must be an object") });
}

// One response and the single call it must lead to: succeeds picks the function, argument is its
// only argument, and the prefix is followed by the file URL and the target.
struct ResponseCase {
    const char* name;
    HttpResponse response;
    bool succeeds;
    std::string argument;
    const char* descriptionPrefix;
};

HttpResponse longResponse(size_t length)
{
    // The body is cut at one byte over the maximum, the same limit the request asks for, so the
    // 50,000,000 byte case does not need that much memory.
    HttpResponse response
        = okResponse(std::string(std::min<size_t>(length, FileUploadService::maximumResponseLength + 1), 'e'));
    // okResponse set this to the length of the cut body, so the full length has to be written
    // afterwards.
    response.bodyLength = length;
    return response;
}

// Only a body of exactly "1" counts as success; even "1\n" fails. Up to 199999 bytes the server's
// text is passed on, and from 200000 a fixed text replaces it. The invalid byte FF becomes the
// replacement character EF BF BD. Bad statuses and transport errors carry a different prefix,
// failure4.
const ResponseCase s_responses[] = {
    { "exactly one", okResponse("1"), true, "1", "doFormUploadToUrl success callback:" },
    { "one and a line break", okResponse("1\n"), false, "1\n", "doFormUploadToUrl failure2 value response:" },
    { "server text", okResponse("OK"), false, "OK", "doFormUploadToUrl failure2 value response:" },
    { "empty body", okResponse(""), false, "", "doFormUploadToUrl failure2 value response:" },
    { "199999 bytes passed on", longResponse(199999), false, std::string(199999, 'e'),
        "doFormUploadToUrl failure2 value response:" },
    { "200000 bytes too large", longResponse(200000), false,
        "Response indicated error but the response was too large to parse",
        "doFormUploadToUrl failure2 value response:" },
    { "far too large", longResponse(50'000'000), false,
        "Response indicated error but the response was too large to parse",
        "doFormUploadToUrl failure2 value response:" },
    { "not UTF-8", okResponse("bad \xFF byte"), false, "bad \xEF\xBF\xBD byte",
        "doFormUploadToUrl failure2 value response:" },
    { "status 500", withStatus(500), false, "Request failed: internal server error (500)",
        "doFormUploadToUrl failure4 callback:" },
    { "transport failure", withStatus(0, "SSL certificate problem"), false, "SSL certificate problem",
        "doFormUploadToUrl failure4 callback:" },
};

// The fixture already derives from testing::Test, so the parameter is added through the interface
// class instead of TestWithParam.
class UploadResponses : public FileUploadServiceTest, public testing::WithParamInterface<ResponseCase> { };

TEST_P(UploadResponses, CallOneFunctionWithOneArgument)
{
    std::string url = fileURL(makeFile("f.txt", 3));
    upload(url, 3);
    ASSERT_EQ(clients.size(), 1u);
    ASSERT_EQ(clients[0]->sent.size(), 1u);
    // One byte beyond the maximum is enough to tell a body that is too long from one that just
    // fits.
    EXPECT_EQ(clients[0]->sent[0].request.responseBodyLimit, FileUploadService::maximumResponseLength + 1);
    // The callbacks are checked straight after this call with no main loop run, so the result has
    // to be delivered inside it.
    clients[0]->sent[0].completion(GetParam().response);

    auto& called = GetParam().succeeds ? success : failure;
    auto& silent = GetParam().succeeds ? failure : success;
    EXPECT_TRUE(silent->calls.empty());
    ASSERT_EQ(called->calls.size(), 1u);
    EXPECT_EQ(called->calls[0].arguments, Value::Array { Value(GetParam().argument) });
    EXPECT_EQ(called->calls[0].description, GetParam().descriptionPrefix + url + " / " + s_url);
}

// CaseName turns "status 500" into status_500, so case names must still differ once other
// characters have become underscores.
INSTANTIATE_TEST_SUITE_P(Upload, UploadResponses, testing::ValuesIn(s_responses), nettest::CaseName());

TEST(FileUploadServiceStrings, TooBigTextComesFromTheStringTable)
{
    auto table = std::make_shared<StringTable>();
    table->set("activityLog.UploadFileTooBig", "limit {0}, size {1}");
    Localization::setTable(table);
    auto failure = std::make_shared<RecordingCallback>();
    // The empty first function makes the service take its text from the table set above.
    FileUploadService service({}, [] { return std::make_shared<FakeHttpClient>(); });
    char path[] = "/tmp/px-upload-table-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    GUniquePtr<char> uri(g_filename_to_uri(path, nullptr, nullptr));
    // The limit may be fractional: 3 bytes exceed 2.5, and the text shows "2.5" and "3".
    service.doFormUploadToUrl(s_url, 2.5, Value(Value::Dictionary {}), uri.get(), nullptr, failure);
    unlink(path);
    // The table is global, so it is cleared before the assertions below, which could leave the
    // test early and pass it on to later tests.
    Localization::setTable(nullptr);
    ASSERT_EQ(failure->calls.size(), 1u);
    EXPECT_EQ(failure->calls[0].arguments, Value::Array { Value("limit 2.5, size 3") });
}

// The size is fixed at 4 when the file is opened, and each read returns at most 4 minus its
// offset, whatever is appended later.
TEST(UploadFile, NeverReadsPastTheSizeItWasOpenedWith)
{
    GUniquePtr<GError> error;
    GUniquePtr<char> folder(g_dir_make_tmp("px-upload-XXXXXX", &GOutPtr(error)));
    std::string path = std::string(folder.get()) + "/grows";
    std::ofstream(path, std::ios::binary) << "abcd";
    std::string description;
    GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    auto file = UploadFile::open(uri.get(), description);
    ASSERT_TRUE(file) << description;
    std::ofstream(path, std::ios::binary | std::ios::app) << "efgh";
    // Zero-filled, so the four bytes read below are followed by a terminator and can be compared
    // as a string.
    char buffer[16] {};
    EXPECT_EQ(file->read(0, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer), "abcd");
    EXPECT_EQ(file->read(2, buffer, sizeof buffer), 2);
    // An offset equal to the size gives 0, the end of the data, and not an error.
    EXPECT_EQ(file->read(4, buffer, sizeof buffer), 0);
    unlink(path.c_str());
    rmdir(folder.get());
}

} // namespace
