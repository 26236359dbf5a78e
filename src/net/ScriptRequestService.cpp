#include "net/ScriptRequestService.h"

#include "net/CurlHttpClient.h"
#include "net/FormEncoding.h"
#include "net/PWinapp_Serializer.h"
#include "net/XMLDictionary.h"
#include "util/URLEncoding.h"

#include <libxml/tree.h>

namespace {

void invoke(const ScriptCallbackRef& callback, Value::Array arguments, std::string description)
{
    if (callback)
        callback->invokeAsyncWithArguments(std::move(arguments), std::move(description));
}

} // namespace

ScriptRequestService::ScriptRequestService(ClientFactory factory)
    : m_clientFactory(
        factory ? std::move(factory) : [] { return std::shared_ptr<HttpClient>(CurlHttpClient::create()); })
{
}

std::shared_ptr<HttpClient> ScriptRequestService::sharedClient()
{
    if (auto client = m_xhrClient.load())
        return client;
    std::shared_ptr<HttpClient> expected;
    std::shared_ptr<HttpClient> made = m_clientFactory();
    // Another thread may have won the race; everyone then uses its client.
    if (m_xhrClient.compare_exchange_strong(expected, made))
        return made;
    return expected;
}

std::string ScriptRequestService::formBodyForFields(const Value::Dictionary& args)
{
    Value::Dictionary fields;
    for (const auto& [key, value] : args) {
        if ((key == "username" || key == "password") && value.isString())
            fields.set(key, Value(urlEncodedString(value.asString())));
        else
            fields.set(key, value);
    }
    return urlEncodedForm(formFieldsFromDictionary(fields));
}

void ScriptRequestService::doXHRToUrl(
    std::string url, const Value& args, ScriptCallbackRef success, ScriptCallbackRef failure, std::string /* reason */)
{
    if (!args.isDictionary()) {
        invoke(failure, { Value("doXHRRequest: the form fields must be an object") },
            "doXHRToUrl failure1 callback:" + url);
        return;
    }

    HttpRequest request;
    request.url = url;
    request.urlEncodedBody = formBodyForFields(args.asDictionary());
    sharedClient()->send(std::move(request),
        [url = std::move(url), success = std::move(success), failure = std::move(failure)](
            HttpResponse response) { complete(url, success, failure, response); });
}

void ScriptRequestService::complete(const std::string& url, const ScriptCallbackRef& success,
    const ScriptCallbackRef& failure, const HttpResponse& response)
{
    if (!response.succeeded()) {
        invoke(failure, { Value(response.errorDescription()), Value(static_cast<double>(response.statusCode)) },
            "doXHRToUrl failure2 callback:" + url);
        return;
    }

    std::optional<std::string> error;
    XMLDocumentPtr document = PWinapp_Serializer::deserializeResponse(response.body, error);
    if (!document) {
        invoke(failure, { Value(error ? *error : std::string("(nil)")) }, "doXHRToUrl failure1 callback:" + url);
        return;
    }
    // The root's plain data goes to the page as JSON text, written straight from the tree.
    std::string rootJSON = jsonTextWithXMLElement(xmlDocGetRootElement(document.get()));
    std::string text = serializeXMLDocument(document.get());
    document.reset();
    if (success) {
        success->invokeAsyncWithPreparedArguments(
            { Value(), Value(std::move(text)) }, { std::move(rootJSON), {} }, "doXHRToUrl success callback:" + url);
    }
}
