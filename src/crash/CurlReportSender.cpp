/*
 * Posts a report over HTTP with a fresh libcurl handle for each call, blocking the calling thread
 * until an answer, an error or a timeout. Smart pointers own the handle and the header list, so
 * early returns release both. A failure before or during the transfer leaves the status at 0 and
 * puts the reason in the outcome.
 */
#include "crash/ReportSender.h"

#include <curl/curl.h>
#include <memory>

namespace {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl takes a return value other than the full byte count as a write error and aborts the
// transfer, so the discarded body must be reported as consumed.
size_t discardBody(char*, size_t size, size_t count, void*) noexcept
{
    return size * count;
}

} // namespace

ReportSender::Outcome CurlReportSender::send(
    const std::string& endpoint, const std::string& apiKey, const std::string& json)
{
    // Runs once per process, even with several threads sending. A failed result is kept too, and
    // later sends then end with "no HTTP client".
    static bool s_initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Outcome outcome;
    std::unique_ptr<CURL, CurlEasyDeleter> curl(s_initialized ? curl_easy_init() : nullptr);
    if (!curl) {
        outcome.failure = "no HTTP client";
        return outcome;
    }
    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    // No "Expect: 100-continue": the report goes at once, without a wait for the server's nod.
    for (const std::string& header :
        { std::string("Content-Type: application/json"), "X-Api-Key: " + apiKey, std::string("Expect:") }) {
        // On failure the append returns null and leaves the old list intact, still owned by
        // `headers`.
        curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
        if (!grown) {
            outcome.failure = "no memory";
            return outcome;
        }
        if (!headers)
            headers.reset(grown); // the first item is the list from then on
    }
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, endpoint.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps this pointer without copying the bytes, so `json` must stay unchanged until
    // the transfer ends.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, json.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        // libcurl may leave the buffer empty, and the generic text for the code then stands in.
        outcome.failure = errorText[0] ? errorText : curl_easy_strerror(code);
        return outcome;
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &outcome.status);
    outcome.accepted = outcome.status >= 200 && outcome.status < 300;
    if (!outcome.accepted)
        outcome.failure = "the server answered " + std::to_string(outcome.status);
    return outcome;
}
