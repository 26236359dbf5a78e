/*
 * Completes requests by hand on a fake client and checks what reaches the page's success and
 * failure functions. A small response with nothing ahead of it is read inside the completion call.
 * A large one is read on a worker and delivered only while the main loop runs, and later answers
 * wait behind it, so those tests turn the loop before they check. The service's second constructor
 * argument sets the size up to which answers are read at once.
 */
#include "MainLoopTesting.h"
#include "NetTestSupport.h"
#include "net/ScriptRequestService.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace nettest;

namespace {

const std::string s_url = "https://help.example.test/api";

class ScriptRequestServiceTest : public testing::Test {
protected:
    ScriptRequestServiceTest()
        : service([this] {
            // Every call hands out the same client, so only this count can show whether the
            // service asked more than once.
            ++clientsMade;
            return client;
        })
    {
    }

    // Sends one request and completes it with the response.
    void run(const HttpResponse& response)
    {
        service.doXHRToUrl(s_url, Value(Value::Dictionary {}), success, failure, "test");
        // This expects exactly one request, so run can be used once per test. A failed ASSERT
        // leaves only this helper, and the test that called it goes on.
        ASSERT_EQ(client->sent.size(), 1u);
        client->sent[0].completion(response);
    }

    // The client and the counter are declared before the service because its factory uses them.
    std::shared_ptr<FakeHttpClient> client = std::make_shared<FakeHttpClient>();
    int clientsMade { 0 };
    ScriptRequestService service;
    std::shared_ptr<RecordingCallback> success = std::make_shared<RecordingCallback>();
    std::shared_ptr<RecordingCallback> failure = std::make_shared<RecordingCallback>();
};

TEST_F(ScriptRequestServiceTest, PostsTheFormOnOneSharedClientMadeOnFirstUse)
{
    // Building the service must not create a client yet.
    EXPECT_FALSE(service.xhrClient());
    Value args(Value::Dictionary { { "username", Value("a+b") }, { "cmd", Value("list") } });
    service.doXHRToUrl(s_url, args, success, failure, "first");
    service.doXHRToUrl(s_url + "2", args, success, failure, "a different reason");
    EXPECT_EQ(clientsMade, 1);
    EXPECT_EQ(service.xhrClient(), client);
    ASSERT_EQ(client->sent.size(), 2u);
    EXPECT_EQ(client->sent[0].request.url, s_url);
    EXPECT_EQ(client->sent[0].request.bodyKind, HttpRequest::BodyKind::URLEncodedForm);
    // The keys are sorted, and the user name is escaped twice: a+b, a%2Bb, a%252Bb.
    EXPECT_EQ(client->sent[0].request.urlEncodedBody, "cmd=list&username=a%252Bb");
    // Both requests have the same fields and differ in their reason, so equal bodies show that the
    // reason is not sent.
    EXPECT_EQ(client->sent[1].request.urlEncodedBody, client->sent[0].request.urlEncodedBody);
    EXPECT_TRUE(success->calls.empty());
    EXPECT_TRUE(failure->calls.empty());
}

TEST_F(ScriptRequestServiceTest, DocumentGoesToSuccessAsDataAndText)
{
    run(okResponse(compressedEnvelope("<r a=\"1\"><i>x</i></r>")));
    ASSERT_EQ(success->calls.size(), 1u);
    EXPECT_TRUE(failure->calls.empty());
    const auto& call = success->calls[0];
    EXPECT_EQ(call.description, "doXHRToUrl success callback:" + s_url);
    ASSERT_EQ(call.arguments.size(), 2u);
    const Value::Dictionary& root = call.arguments[0].asDictionary();
    // The first argument is the parsed tree, with each element as a dictionary.
    EXPECT_EQ(root.find("tag")->asString(), "r");
    EXPECT_EQ(root.find("childElements")->asArray()[0].asDictionary().find("text")->asString(), "x");
    // The second argument is the document written out again: the declaration and the line breaks
    // were not in the XML that was packed.
    EXPECT_EQ(call.arguments[1].asString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\"><i>x</i></r>\n");
}

struct FailureCase {
    const char* name;
    HttpResponse response;
    Value::Array arguments;
    const char* descriptionPrefix;
};

// An answer that arrived but could not be read gives failure1 with the text alone; a bad status or
// a transport error gives failure2 with the status as a second, numeric argument. A transport
// error wins over the status, so 200 with "Connection reset" still fails. A status without a text
// of its own, such as 599, takes the general one for its class.
const FailureCase s_failures[] = {
    { "empty body", okResponse(""), { Value("(nil)") }, "doXHRToUrl failure1 callback:" },
    { "bad header", okResponse("a;b;c"), { Value("Error reading PX header from response: a;b;c") },
        "doXHRToUrl failure1 callback:" },
    { "digest mismatch", okResponse("compressed;x;y;1;0;z"), { Value("MD5 mismatched for compressed response data.") },
        "doXHRToUrl failure1 callback:" },
    { "status 404", withStatus(404), { Value("Request failed: not found (404)"), Value(404) },
        "doXHRToUrl failure2 callback:" },
    { "status 500", withStatus(500), { Value("Request failed: internal server error (500)"), Value(500) },
        "doXHRToUrl failure2 callback:" },
    { "status 302 not followed", withStatus(302), { Value("Request failed: found (302)"), Value(302) },
        "doXHRToUrl failure2 callback:" },
    { "unknown status", withStatus(599), { Value("Request failed: server error (599)"), Value(599) },
        "doXHRToUrl failure2 callback:" },
    { "no response", withStatus(0, "Could not connect to server"), { Value("Could not connect to server"), Value(0) },
        "doXHRToUrl failure2 callback:" },
    { "broken after the status", withStatus(200, "Connection reset"), { Value("Connection reset"), Value(200) },
        "doXHRToUrl failure2 callback:" },
};

class ScriptRequestFailures : public ScriptRequestServiceTest, public testing::WithParamInterface<FailureCase> { };

TEST_P(ScriptRequestFailures, CallsFailureOnce)
{
    run(GetParam().response);
    EXPECT_TRUE(success->calls.empty());
    ASSERT_EQ(failure->calls.size(), 1u);
    EXPECT_EQ(failure->calls[0].arguments, GetParam().arguments);
    EXPECT_EQ(failure->calls[0].description, GetParam().descriptionPrefix + s_url);
}

INSTANTIATE_TEST_SUITE_P(XHR, ScriptRequestFailures, testing::ValuesIn(s_failures), nettest::CaseName());

TEST_F(ScriptRequestServiceTest, FieldsThatAreNotAnObjectFailAtOnceWithoutARequest)
{
    // Null and an empty array are refused like the string; neither is taken as an empty set of
    // fields.
    for (const Value& args : { Value("text"), Value::null(), Value(Value::Array {}) }) {
        service.doXHRToUrl(s_url, args, success, failure, "");
    }
    EXPECT_TRUE(client->sent.empty());
    ASSERT_EQ(failure->calls.size(), 3u);
    EXPECT_EQ(failure->calls[0].arguments, Value::Array { Value("doXHRRequest: the form fields must be an object") });
    EXPECT_TRUE(success->calls.empty());
}

TEST_F(ScriptRequestServiceTest, MissingFunctionsAreSkipped)
{
    service.doXHRToUrl(s_url, Value(Value::Dictionary {}), nullptr, nullptr, "");
    ASSERT_EQ(client->sent.size(), 1u);
    client->sent[0].completion(okResponse(rawEnvelope("<a/>")));
    // The stored completion is called a second time to take the failure path too. The check is
    // simply that neither missing function is called.
    client->sent[0].completion(withStatus(500));
}

TEST_F(ScriptRequestServiceTest, TwoRequestsReachTheirOwnFunctions)
{
    auto success2 = std::make_shared<RecordingCallback>();
    auto failure2 = std::make_shared<RecordingCallback>();
    service.doXHRToUrl(s_url, Value(Value::Dictionary {}), success, failure, "");
    service.doXHRToUrl(s_url + "/b", Value(Value::Dictionary {}), success2, failure2, "");
    ASSERT_EQ(client->sent.size(), 2u);
    // The second request is completed first, so functions matched by arrival order instead of by
    // request would be mixed up.
    client->sent[1].completion(okResponse(rawEnvelope("<second/>")));
    client->sent[0].completion(withStatus(404));
    ASSERT_EQ(success2->calls.size(), 1u);
    EXPECT_EQ(success2->calls[0].description, "doXHRToUrl success callback:" + s_url + "/b");
    EXPECT_TRUE(failure2->calls.empty());
    ASSERT_EQ(failure->calls.size(), 1u);
    EXPECT_TRUE(success->calls.empty());
}

// Large answers are read on a worker; the page still sees each answer in the order the
// responses completed, whichever way each was read.

// A document that deflate cannot shrink below the limit for reading on the main thread.
std::string largeDocument()
{
    // The fixed seed gives the same text on every run.
    GRand* random = g_rand_new_with_seed(7);
    std::string text;
    // A random letter out of 26 carries about 4.7 bits, so deflate can shrink the text only to
    // about 0.59 of its length. Three times the limit thus stays at about 1.8 times the limit when
    // packed.
    for (size_t i = 0; i < 3 * ScriptRequestService::defaultInlineLimit; ++i)
        text += static_cast<char>('a' + g_rand_int_range(random, 0, 26));
    g_rand_free(random);
    return "<big><t>" + text + "</t></big>";
}

// Every page function shares one list, so the order across functions shows.
class OrderedCallback final : public ScriptCallback {
public:
    OrderedCallback(std::string name, std::shared_ptr<std::vector<std::string>> order)
        : m_name(std::move(name))
        , m_order(std::move(order))
    {
    }
    // Only the name is kept, as the order is all that is checked. The shared list has no lock, so
    // calls must not overlap.
    void invokeAsyncWithArguments(Value::Array, std::string) override { m_order->push_back(m_name); }

private:
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_order;
};

TEST_F(ScriptRequestServiceTest, AnswersReachThePageInTheOrderTheyCompletedWhateverTheirSize)
{
    auto order = std::make_shared<std::vector<std::string>>();
    const char* names[] = { "large", "small", "refused" };
    for (auto* name : names) {
        service.doXHRToUrl(s_url, Value(Value::Dictionary {}),
            std::make_shared<OrderedCallback>(std::string(name) + " success", order),
            std::make_shared<OrderedCallback>(std::string(name) + " failure", order), "test");
    }
    ASSERT_EQ(client->sent.size(), 3u);
    auto large = okResponse(compressedEnvelope(largeDocument()));
    // Guards the test itself: an answer under the limit would be read at once and the order would
    // prove nothing.
    ASSERT_GT(large.body.size(), ScriptRequestService::defaultInlineLimit);
    client->sent[0].completion(large);
    // Alone this would be delivered before the call returned; here it has to queue behind the
    // large answer.
    client->sent[1].completion(okResponse(compressedEnvelope("<r>small</r>")));
    // A refused request has no document to read, yet it must wait its turn as well.
    client->sent[2].completion(withStatus(503));
    EXPECT_TRUE(order->empty()) << "the large answer is still being read; nothing may overtake it";
    ASSERT_TRUE(runMainLoopUntil([&] { return order->size() == 3; }, 20000));
    runMainLoopUntil([] { return false; }, 50); // a moment more: nothing else arrives
    EXPECT_EQ(*order, (std::vector<std::string> { "large success", "small success", "refused failure" }));
}

TEST_F(ScriptRequestServiceTest, ASmallAnswerWithNothingAheadIsReadAtOnce)
{
    // The main loop is never run here, so the one call counted below can only have come from
    // inside the completion.
    run(okResponse(compressedEnvelope("<r>now</r>")));
    EXPECT_EQ(success->calls.size(), 1u) << "delivered before the completion returned";
}

// Each damaged answer, read on the worker, reaches the failure function exactly once with the
// same arguments as when it is read on the main thread.
TEST(ScriptRequestWorker, DamagedAnswersFailOnceAsOnTheMainThread)
{
    // Used for the case with a bad digest, where the data, its length and the second digest are
    // all right and only the digest of the packed data is wrong.
    std::string packed = zlibCompress("<a>x</a>");
    struct Case {
        const char* name;
        HttpResponse response;
    };
    const Case cases[] = {
        { "bad digest",
            okResponse("compressed;" + md5("other") + ";" + md5("<a>x</a>") + ";" + std::to_string(packed.size())
                + ";0;" + packed) },
        { "XML that does not parse", okResponse(compressedEnvelope("<a><b></a>")) },
        { "not UTF-8", okResponse(rawEnvelope("<a>\xFF\xFE</a>")) },
        { "bad header", okResponse("a;b;c") },
        { "empty body", okResponse("") },
        { "refused by status", withStatus(404) },
        { "no answer", withStatus(0, std::string("Could not connect")) },
    };
    for (auto& test : cases) {
        // A new client for each case keeps its request at index 0.
        auto client = std::make_shared<FakeHttpClient>();
        auto inlineSuccess = std::make_shared<RecordingCallback>();
        auto inlineFailure = std::make_shared<RecordingCallback>();
        // Reads the response directly, without a service or a main loop, and so provides the
        // result that the worker's is compared with.
        ScriptRequestService::complete(s_url, inlineSuccess, inlineFailure, test.response);
        ASSERT_EQ(inlineFailure->calls.size(), 1u) << test.name;

        // With a limit of 0, any answer with a body is over it, however short.
        ScriptRequestService onWorker([&] { return client; }, 0);
        auto success = std::make_shared<RecordingCallback>();
        auto failure = std::make_shared<RecordingCallback>();
        onWorker.doXHRToUrl(s_url, Value(Value::Dictionary {}), success, failure, "test");
        client->sent[0].completion(test.response);
        // Waiting for either function lets a wrong success end the wait at once, to be reported
        // below, instead of running into the timeout.
        ASSERT_TRUE(runMainLoopUntil([&] { return !failure->calls.empty() || !success->calls.empty(); }, 20000))
            << test.name;
        // Runs the loop a little longer so that a second, unwanted call would show in the count.
        runMainLoopUntil([] { return false; }, 20);
        EXPECT_TRUE(success->calls.empty()) << test.name;
        ASSERT_EQ(failure->calls.size(), 1u) << test.name;
        EXPECT_EQ(failure->calls[0].arguments, inlineFailure->calls[0].arguments) << test.name;
        EXPECT_EQ(failure->calls[0].description, inlineFailure->calls[0].description) << test.name;
    }
}

TEST(ScriptRequestWorker, AServiceGoneBeforeItsAnswerCallsNobody)
{
    // The client lives outside the inner block, so it keeps the completion after the service is
    // destroyed.
    auto client = std::make_shared<FakeHttpClient>();
    auto success = std::make_shared<RecordingCallback>();
    auto failure = std::make_shared<RecordingCallback>();
    {
        ScriptRequestService service([&] { return client; }, 0);
        service.doXHRToUrl(s_url, Value(Value::Dictionary {}), success, failure, "test");
        // The large answer goes to the worker, and the service is destroyed at the end of this
        // block, before the main loop has had a chance to deliver the result.
        client->sent[0].completion(okResponse(compressedEnvelope(largeDocument())));
    }
    // The completion is called again with the service already gone, so it must not depend on the
    // service being alive.
    client->sent[0].completion(okResponse(compressedEnvelope("<r>late</r>")));
    // Without turning the loop, a result queued by the worker would never be delivered, and the
    // checks below would pass for the wrong reason.
    runMainLoopUntil([] { return false; }, 50);
    EXPECT_TRUE(success->calls.empty());
    EXPECT_TRUE(failure->calls.empty());
}

} // namespace
