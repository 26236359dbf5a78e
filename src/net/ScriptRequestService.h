#pragma once

#include "script/ScriptCallback.h"
#include "net/HttpClient.h"
#include "util/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// The page's form posts ("doXHRRequest"): posts the fields to the server, reads the answer's
// envelope and calls back exactly one of the page's two functions on the main thread.
class ScriptRequestService {
public:
    using ClientFactory = std::function<std::shared_ptr<HttpClient>()>;

    // The factory makes the shared client on the first request (default: libcurl on the main context).
    explicit ScriptRequestService(ClientFactory = {});

    // reason is the page's note on why it asks; it changes nothing.
    void doXHRToUrl(
        std::string url, const Value& args, ScriptCallbackRef success, ScriptCallbackRef failure, std::string reason);

    // The shared client, once the first request has made it.
    std::shared_ptr<HttpClient> xhrClient() const { return m_xhrClient.load(); }

    // The form body of the page's fields: "username" and "password" are escaped once before the
    // form encoding escapes everything, so the server sees them escaped twice.
    static std::string formBodyForFields(const Value::Dictionary&);

    // What the page is called with for a response; public for the tests.
    static void complete(const std::string& url, const ScriptCallbackRef& success, const ScriptCallbackRef& failure,
        const HttpResponse&);

private:
    std::shared_ptr<HttpClient> sharedClient();

    ClientFactory m_clientFactory;
    std::atomic<std::shared_ptr<HttpClient>> m_xhrClient;
};
