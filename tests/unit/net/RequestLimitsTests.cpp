#include "NetTestSupport.h"
#include "net/FileUploadService.h"
#include "net/ScriptRequestService.h"
#include "util/GUniquePtr.h"
#include "wire/WireProtocol.h"

#include <fstream>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

using namespace nettest;

namespace {

// Without limits of their own the services send the build's: every request has a time limit,
// an upload may take longer than an answer the page waits for, and no answer may fill a whole
// message to the page.
TEST(RequestLimitDefaults, EveryRequestEndsAndUploadsMayTakeLonger)
{
    auto requestClient = std::make_shared<FakeHttpClient>();
    ScriptRequestService requests([&] { return requestClient; });
    requests.doXHRToUrl("https://help.example.test/api", Value(Value::Dictionary {}), nullptr, nullptr, "test");

    GUniquePtr<GError> error;
    GUniquePtr<char> folder(g_dir_make_tmp("px-limits-XXXXXX", &GOutPtr(error)));
    std::string path = std::string(folder.get()) + "/a.bin";
    std::ofstream(path, std::ios::binary) << "abc";
    GUniquePtr<char> fileURL(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    auto uploadClient = std::make_shared<FakeHttpClient>();
    FileUploadService uploads(
        [](const std::string& key, const std::vector<std::string>&) { return key; }, [&] { return uploadClient; });
    uploads.doFormUploadToUrl(
        "https://help.example.test/upload", 1e6, Value(Value::Dictionary {}), fileURL.get(), nullptr, nullptr);
    g_unlink(path.c_str());
    g_rmdir(folder.get());

    ASSERT_EQ(requestClient->sent.size(), 1u);
    ASSERT_EQ(uploadClient->sent.size(), 1u);
    RequestLimits answer = requestClient->sent[0].request.limits;
    RequestLimits upload = uploadClient->sent[0].request.limits;
    // The pending upload holds its own client.
    uploadClient->sent.clear();

    EXPECT_GT(answer.timeLimit.count(), 0);
    EXPECT_GT(upload.timeLimit, answer.timeLimit);
    EXPECT_LT(answer.answerSizeLimit, WireProtocol::maxFrameSize);
    EXPECT_LT(upload.answerSizeLimit, WireProtocol::maxFrameSize);
}

} // namespace
