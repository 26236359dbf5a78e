// 200 script requests in flight at once against the local HTTPS test server: every one must be
// answered, each exactly once and to its own functions. Prints the counts and the wall time.
#include "HttpsTestServer.h"
#include "net/CurlHttpClient.h"
#include "net/ScriptRequestService.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int s_requestCount = 200;
constexpr int s_timeoutMilliseconds = 120000;

// Each request gets two of these, one for success and one for failure. Each keeps its own call
// count, while all of them raise one shared total: the total lets the main loop wait on a single
// number, and the separate counts show afterwards which request was answered, and how often.
class CountingCallback final : public ScriptCallback {
public:
    explicit CountingCallback(int& answered)
        : m_answered(answered)
    {
    }
    void invokeAsyncWithArguments(Value::Array arguments, std::string) override
    {
        ++calls;
        ++m_answered;
        // A dictionary is read as an answer and its "id" attribute is kept; a plain string is kept
        // as failure text. Anything else still counts as a call but leaves both texts empty.
        if (!arguments.empty() && arguments[0].isDictionary()) {
            if (const Value* attributes = arguments[0].asDictionary().find("attributes")) {
                if (const Value* id = attributes->asDictionary().find("id"))
                    answeredId = id->asString();
            }
        } else if (!arguments.empty() && arguments[0].isString())
            failureText = arguments[0].asString();
    }

    int calls { 0 };
    std::string answeredId;
    std::string failureText;

private:
    int& m_answered;
};

} // namespace

int main()
{
    HttpsTestServer server;
    setenv("PLIVOX_EXTRA_CA_FILE", server.caFile().c_str(), 1);

    // Held here as well as by the service, so that main can ask it for its open transfers. It
    // stays null until the service calls the factory, which is why it is tested before use below.
    std::shared_ptr<CurlHttpClient> client;
    ScriptRequestService service([&client] {
        client = CurlHttpClient::create();
        return client;
    });

    int answered = 0;
    struct Request {
        std::shared_ptr<CountingCallback> success, failure;
    };
    std::vector<Request> requests;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < s_requestCount; ++i) {
        std::string xml = "<answer id=\"" + std::to_string(i) + "\"/>";
        // The fifth field is the length of the XML in bytes, so it must be computed from the final
        // text: for i = 7 the XML has 16 bytes and the envelope reads raw;;;0;16;<answer id="7"/>.
        std::string envelope = "raw;;;0;" + std::to_string(xml.size()) + ";" + xml;
        // Each answer waits a moment on the server, so all of them are open at the same time.
        std::string url = server.origin("good") + "/api?delay=300&hex=" + hexQueryValue(envelope);
        Request request { std::make_shared<CountingCallback>(answered), std::make_shared<CountingCallback>(answered) };
        service.doXHRToUrl(
            url, Value(Value::Dictionary { { "n", Value(i) } }), request.success, request.failure, "bench");
        requests.push_back(std::move(request));
    }
    // Read before this function starts running the main loop to wait for the answers.
    size_t inFlight = client ? client->transfersInFlight() : 0;

    // The total also rises when one request is answered twice, so reaching 200 does not prove that
    // every request was answered; the tally per request below decides that.
    bool done = runMainLoopUntil([&] { return answered >= s_requestCount; }, s_timeoutMilliseconds);
    // Taken before the extra 300 ms wait, which would otherwise count as request time.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runMainLoopUntil([] { return false; }, 300); // anything late would show up as a second call

    int successes = 0, failures = 0, exactlyOnce = 0, ownAnswer = 0;
    std::string firstFailure;
    for (int i = 0; i < s_requestCount; ++i) {
        const Request& request = requests[i];
        successes += request.success->calls;
        failures += request.failure->calls;
        // The sum is compared with 1 and adds 1 or 0. A request that got both a success and a
        // failure sums to 2 and is not counted.
        exactlyOnce += request.success->calls + request.failure->calls == 1;
        // Request i asked for id i, so an answer handed to another request's function shows up as
        // a different id. A failed request has an empty id and never matches.
        ownAnswer += request.success->answeredId == std::to_string(i);
        if (firstFailure.empty() && !request.failure->failureText.empty())
            firstFailure = request.failure->failureText;
    }
    std::printf("requests: %d sent, %zu in flight at once, %d answered in %.2f s (%d success, %d failure)\n",
        s_requestCount, inFlight, answered, seconds, successes, failures);
    std::printf("requests: each answered exactly once: %d of %d; each to its own functions: %d of %d\n", exactlyOnce,
        s_requestCount, ownAnswer, s_requestCount);
    if (!firstFailure.empty())
        std::printf("requests: first failure: %s\n", firstFailure.c_str());
    bool ok = done && exactlyOnce == s_requestCount && ownAnswer == s_requestCount;
    std::printf("requests: %s\n", ok ? "all answered, each exactly once" : "FAILED");
    return ok ? 0 : 1;
}
