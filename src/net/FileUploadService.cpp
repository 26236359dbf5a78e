/*
 * Runs one form upload from the page's call to the page's callback. doFormUploadToUrl tests the
 * arguments, opens the file and compares its size with the limit; a failed test calls the failure
 * function and returns before any client is made. Otherwise it builds a multipart request and
 * sends it, and complete() later turns the response into one success or failure call.
 */
#include "net/FileUploadService.h"

#include "net/CurlHttpClient.h"
#include "net/FormEncoding.h"
#include "net/UploadFile.h"
#include "util/Localization.h"

#include "util/GUniquePtr.h"

#include <glib.h>

namespace {

// A null callback is skipped, so the page may leave out either function and the outcome it would
// have received is dropped.
void invoke(const ScriptCallbackRef& callback, std::string argument, std::string description)
{
    if (callback)
        callback->invokeAsyncWithArguments({ Value(std::move(argument)) }, std::move(description));
}

std::string describeCallback(const char* prefix, const std::string& fileURL, const std::string& url)
{
    return std::string(prefix) + fileURL + " / " + url;
}

} // namespace

// An empty std::function tests false, which is how a left-out argument selects the default string
// table or a new CurlHttpClient.
FileUploadService::FileUploadService(LocalizedString localizedString, ClientFactory factory, RequestLimits limits)
    : m_localizedString(localizedString
            ? std::move(localizedString)
            : [](const std::string& key,
                  const std::vector<std::string>& arguments) { return GetString(key, arguments); })
    , m_clientFactory(
          factory ? std::move(factory) : [] { return std::shared_ptr<HttpClient>(CurlHttpClient::create()); })
    , m_limits(limits)
{
}

void FileUploadService::doFormUploadToUrl(std::string url, double maxUploadSize, const Value& args, std::string fileURL,
    ScriptCallbackRef success, ScriptCallbackRef failure)
{
    if (!args.isDictionary()) {
        invoke(failure, "doFormUpload: the form fields must be an object",
            describeCallback("doFormUploadToUrl failure/ArgsErr callback:", fileURL, url));
        return;
    }

    std::string sizeError;
    std::shared_ptr<const UploadFile> file = UploadFile::open(fileURL, sizeError);
    if (!file) {
        invoke(failure, std::move(sizeError),
            describeCallback("doFormUploadToUrl failure/SizeErr callback:", fileURL, url));
        return;
    }
    // The limit itself is allowed: with a limit of 1000, a file of 1000 bytes goes on and one of
    // 1001 is refused.
    if (maxUploadSize < static_cast<double>(file->size())) {
        std::string text = m_localizedString(
            "activityLog.UploadFileTooBig", { formTextForNumber(maxUploadSize), std::to_string(file->size()) });
        invoke(failure, std::move(text), describeCallback("doFormUploadToUrl failure/Toobig callback:", fileURL, url));
        return;
    }

    HttpRequest request;
    // Copied rather than moved, because the completion below still needs url for its callback
    // description.
    request.url = url;
    request.bodyKind = HttpRequest::BodyKind::MultipartForm;
    request.fields = formFieldsFromDictionary(args.asDictionary());
    // The request shares ownership of the opened file, so the file object outlives this function
    // while the request holds it.
    request.file = MultipartFile { "filecontainer[]", file->fileName(), file->contentType(), file };
    // One byte past the limit is enough to know the body is too long.
    request.responseBodyLimit = maximumResponseLength + 1;
    request.limits = m_limits;

    std::shared_ptr<HttpClient> client = m_clientFactory();
    // The completion keeps its client alive until it has run.
    client->send(std::move(request),
        [client, url = std::move(url), fileURL = std::move(fileURL), success = std::move(success),
            failure = std::move(failure)](
            const HttpResponse& response) { complete(fileURL, url, success, failure, response); });
}

void FileUploadService::complete(const std::string& fileURL, const std::string& url, const ScriptCallbackRef& success,
    const ScriptCallbackRef& failure, const HttpResponse& response)
{
    if (!response.succeeded()) {
        invoke(failure, response.errorDescription(),
            describeCallback("doFormUploadToUrl failure4 callback:", fileURL, url));
        return;
    }
    // bodyLength counts bytes that were not kept, so it catches a cut body; the size of body is
    // tested as well, in case a response carries more than its count says. 199999 bytes pass,
    // 200000 do not.
    if (response.bodyLength > maximumResponseLength || response.body.size() > maximumResponseLength) {
        invoke(failure, "Response indicated error but the response was too large to parse",
            describeCallback("doFormUploadToUrl failure2 value response:", fileURL, url));
        return;
    }
    // A body that is not UTF-8 still reaches the page, its bad bytes replaced.
    const auto* bytes = reinterpret_cast<const char*>(response.body.data());
    // The body has no terminating zero, so its length is passed along; an empty vector may give a
    // null pointer, hence the "" in its place.
    GUniquePtr<char> valid(g_utf8_make_valid(bytes ? bytes : "", static_cast<gssize>(response.body.size())));
    std::string text(valid.get());
    // The match is exact: "1" followed by a newline, or an empty body, goes to the failure
    // function as its text.
    if (text == "1")
        invoke(success, "1", describeCallback("doFormUploadToUrl success callback:", fileURL, url));
    else
        invoke(failure, std::move(text), describeCallback("doFormUploadToUrl failure2 value response:", fileURL, url));
}
