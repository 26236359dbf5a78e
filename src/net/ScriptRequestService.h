#pragma once

#include "net/HttpClient.h"
#include "net/SerialWorker.h"
#include "net/XMLDocument.h"
#include "script/ScriptCallback.h"
#include "util/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The page's form posts ("doXHRRequest"): posts the fields to the server, reads the answer's
// envelope and calls back exactly one of the page's two functions on the main thread.
//
// A large answer is read off the main thread (digests, inflating, parsing, the page's JSON text,
// and freeing all of it), so the window keeps drawing; the main thread only calls the page.
// Answers reach the page in the order they completed, whichever way each was read. A small
// answer with nothing ahead of it is read at once on the main thread, where that costs less
// than handing it over.
class ScriptRequestService {
public:
    using ClientFactory = std::function<std::shared_ptr<HttpClient>()>;

    // Bodies up to this size are read on the main thread when nothing is waiting ahead of them.
    static constexpr size_t defaultInlineLimit = 64 * 1024;

    // The factory makes the shared client on the first request (default: libcurl on the main context).
    explicit ScriptRequestService(
        ClientFactory = {}, size_t inlineLimit = defaultInlineLimit, RequestLimits = RequestLimits::forAnswers());

    // reason is the page's note on why it asks; it changes nothing.
    void doXHRToUrl(std::string url, const Value& args, ScriptCallbackRef success, ScriptCallbackRef failure,
        const std::string& reason);

    // The shared client, once the first request has made it.
    std::shared_ptr<HttpClient> xhrClient() const { return m_xhrClient.load(); }

    // The form body of the page's fields: "username" and "password" are escaped once before the
    // form encoding escapes everything, so the server sees them escaped twice.
    static std::string formBodyForFields(const Value::Dictionary&);

    // What the page is called with for a response, worked out and delivered at once; public for
    // the tests.
    static void complete(const std::string& url, const ScriptCallbackRef& success, const ScriptCallbackRef& failure,
        const HttpResponse&);

    // Which function a response calls, and with what: plain data, safe to work out on any thread.
    struct Outcome {
        bool succeeded { false };
        Value::Array arguments;
        std::vector<std::string> argumentJSON;
        std::string description;
    };
    // With `keepDocument`, the parsed document is handed out instead of freed here, for the
    // caller to free once the page has its answer.
    static Outcome outcomeOf(const std::string& url, const HttpResponse&, XMLDocumentPtr* keepDocument = nullptr);

private:
    std::shared_ptr<HttpClient> sharedClient();

    ClientFactory m_clientFactory;
    size_t m_inlineLimit;
    RequestLimits m_limits;
    std::atomic<std::shared_ptr<HttpClient>> m_xhrClient;
    // Declared last: destroyed first, while everything its deliveries use is still here.
    std::shared_ptr<SerialWorker> m_worker;
};
