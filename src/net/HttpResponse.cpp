/*
 * Decides whether a response counts as a success and puts a failure into words. A transport error
 * takes precedence over the status in both; without one, the status is looked up in a table of
 * reasons, then by its hundred.
 */
#include "net/HttpResponse.h"

#include <string_view>

namespace {

// The reason views string literals, so a view handed out by reasonForStatus stays valid for the
// whole run.
struct StatusReason {
    long status;
    std::string_view reason;
};

// Reason texts of the common statuses, lower case as they read inside an error description.
constexpr StatusReason s_reasons[] = {
    { 100, "continue" },
    { 101, "switching protocols" },
    { 300, "multiple choices" },
    { 301, "moved permanently" },
    { 302, "found" },
    { 303, "see other" },
    { 304, "unmodified" },
    { 305, "needs proxy" },
    { 307, "redirected" },
    { 308, "permanent redirect" },
    { 400, "bad request" },
    { 401, "unauthorized" },
    { 402, "payment required" },
    { 403, "forbidden" },
    { 404, "not found" },
    { 405, "method not allowed" },
    { 406, "unacceptable" },
    { 407, "proxy authentication required" },
    { 408, "request timed out" },
    { 409, "conflict" },
    { 410, "no longer exists" },
    { 411, "length required" },
    { 412, "precondition failed" },
    { 413, "request too large" },
    { 414, "requested URL too long" },
    { 415, "unsupported media type" },
    { 416, "requested range not satisfiable" },
    { 417, "expectation failed" },
    { 422, "unprocessable entity" },
    { 429, "too many requests" },
    { 500, "internal server error" },
    { 501, "unimplemented" },
    { 502, "bad gateway" },
    { 503, "service unavailable" },
    { 504, "gateway timed out" },
    { 505, "unsupported version" },
};

std::string_view reasonForStatus(long status)
{
    // Exact entries come before the ranges, otherwise 404 would read "client error" instead of
    // "not found". 418 has no entry and falls to "client error"; 0 or 600 matches no range and
    // ends as "unknown status".
    for (const auto& known : s_reasons) {
        if (known.status == status)
            return known.reason;
    }
    if (status >= 100 && status < 200)
        return "informational";
    if (status >= 200 && status < 300)
        return "success";
    if (status >= 300 && status < 400)
        return "redirected";
    if (status >= 400 && status < 500)
        return "client error";
    if (status >= 500 && status < 600)
        return "server error";
    return "unknown status";
}

} // namespace

bool HttpResponse::succeeded() const
{
    // An exchange that broke off after a 200 status line still counts as failed once
    // transportError is set.
    return !transportError && statusCode >= 200 && statusCode <= 299;
}

std::string HttpResponse::errorDescription() const
{
    if (transportError)
        return *transportError;
    // Meant for a response that did not succeed: a plain 200 would read "Request failed: success
    // (200)".
    return "Request failed: " + std::string(reasonForStatus(statusCode)) + " (" + std::to_string(statusCode) + ")";
}
