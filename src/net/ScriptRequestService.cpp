#include "net/ScriptRequestService.h"

#include "net/CurlHttpClient.h"
#include "net/FormEncoding.h"
#include "net/PWinapp_Serializer.h"
#include "net/XMLDictionary.h"
#include "util/URLEncoding.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

void invoke(const ScriptCallbackRef& callback, Value::Array arguments, std::string description)
{
    if (callback)
        callback->invokeAsyncWithArguments(std::move(arguments), std::move(description));
}

void deliver(ScriptRequestService::Outcome& outcome, const ScriptCallbackRef& success, const ScriptCallbackRef& failure)
{
    if (outcome.succeeded) {
        if (success) {
            success->invokeAsyncWithPreparedArguments(
                std::move(outcome.arguments), std::move(outcome.argumentJSON), std::move(outcome.description));
        }
        return;
    }
    invoke(failure, std::move(outcome.arguments), std::move(outcome.description));
}

} // namespace

ScriptRequestService::ScriptRequestService(ClientFactory factory, size_t inlineLimit, RequestLimits limits)
    : m_clientFactory(
        factory ? std::move(factory) : [] { return std::shared_ptr<HttpClient>(CurlHttpClient::create()); })
    , m_inlineLimit(inlineLimit)
    , m_limits(limits)
    , m_worker(std::make_shared<SerialWorker>())
{
    // The parser's process-wide setup, here on the main thread, before any worker reads.
    xmlInitParser();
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

void ScriptRequestService::doXHRToUrl(std::string url, const Value& args, ScriptCallbackRef success,
    ScriptCallbackRef failure, const std::string& /* reason */)
{
    if (!args.isDictionary()) {
        invoke(failure, { Value("doXHRRequest: the form fields must be an object") },
            "doXHRToUrl failure1 callback:" + url);
        return;
    }

    HttpRequest request;
    request.url = url;
    request.urlEncodedBody = formBodyForFields(args.asDictionary());
    request.limits = m_limits;
    // The completion may outlive this service (a client shared with others): it holds the
    // worker weakly, and the service's own fields are not used after it is gone.
    std::weak_ptr<SerialWorker> worker = m_worker;
    size_t inlineLimit = m_inlineLimit;
    sharedClient()->send(std::move(request),
        [url = std::move(url), success = std::move(success), failure = std::move(failure), worker, inlineLimit](
            HttpResponse response) mutable {
            auto serial = worker.lock();
            if (!serial)
                return;
            if (!serial->pending() && response.body.size() <= inlineLimit) {
                complete(url, success, failure, response);
                return;
            }
            auto outcome = std::make_shared<Outcome>();
            // The body and the parsed document stay with the work and are freed with it, on
            // the worker, once the answer is on its way to the page.
            auto document = std::make_shared<XMLDocumentPtr>();
            serial->submit([outcome, url, response = std::move(response),
                               document]() mutable { *outcome = outcomeOf(url, response, document.get()); },
                [outcome, success = std::move(success), failure = std::move(failure)] {
                    deliver(*outcome, success, failure);
                });
        });
}

ScriptRequestService::Outcome ScriptRequestService::outcomeOf(
    const std::string& url, const HttpResponse& response, XMLDocumentPtr* keepDocument)
{
    Outcome outcome;
    if (!response.succeeded()) {
        outcome.arguments = { Value(response.errorDescription()), Value(static_cast<double>(response.statusCode)) };
        outcome.description = "doXHRToUrl failure2 callback:" + url;
        return outcome;
    }

    std::optional<std::string> error;
    XMLDocumentPtr document = PWinapp_Serializer::deserializeResponse(response.body, error);
    if (!document) {
        outcome.arguments = { Value(error ? *error : std::string("(nil)")) };
        outcome.description = "doXHRToUrl failure1 callback:" + url;
        return outcome;
    }
    // The root's plain data goes to the page as JSON text, written straight from the tree.
    std::string rootJSON = jsonTextWithXMLElement(xmlDocGetRootElement(document.get()));
    std::string text = serializeXMLDocument(document.get());
    if (keepDocument)
        *keepDocument = std::move(document);
    document.reset();
    outcome.succeeded = true;
    outcome.arguments = { Value(), Value(std::move(text)) };
    outcome.argumentJSON = { std::move(rootJSON), {} };
    outcome.description = "doXHRToUrl success callback:" + url;
    return outcome;
}

void ScriptRequestService::complete(const std::string& url, const ScriptCallbackRef& success,
    const ScriptCallbackRef& failure, const HttpResponse& response)
{
    XMLDocumentPtr document; // freed after the page has its answer
    Outcome outcome = outcomeOf(url, response, &document);
    deliver(outcome, success, failure);
}
