#pragma once

#include "net/HttpClient.h"
#include "script/ScriptCallback.h"
#include "util/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The page's file uploads ("doFormUpload"): checks the file against the page's size limit,
// posts it after the form fields as a multipart form on a client of its own, and calls back
// exactly one of the page's two functions. The server answers "1" for success, else an error text.
class FileUploadService {
public:
    using ClientFactory = std::function<std::shared_ptr<HttpClient>()>;
    // The localized text of a key with its {0}, {1}… arguments (no encoding).
    using LocalizedString
        = std::function<std::string(const std::string& key, const std::vector<std::string>& arguments)>;

    // Bodies longer than this are not decoded.
    static constexpr size_t maximumResponseLength = 199999;

    // Without a LocalizedString the process-wide string table (GetString) is used.
    explicit FileUploadService(LocalizedString = {}, ClientFactory = {}, RequestLimits = RequestLimits::forUploads());

    // A size failure reaches the page before this returns; the rest arrives on the main thread.
    void doFormUploadToUrl(std::string url, double maxUploadSize, const Value& args, std::string fileURL,
        ScriptCallbackRef success, ScriptCallbackRef failure);

    // What the page is called with for a response; public for the tests.
    static void complete(const std::string& fileURL, const std::string& url, const ScriptCallbackRef& success,
        const ScriptCallbackRef& failure, const HttpResponse&);

private:
    LocalizedString m_localizedString;
    ClientFactory m_clientFactory;
    RequestLimits m_limits;
};
