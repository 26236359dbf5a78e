#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What came back for one request.
struct HttpResponse {
    long statusCode { 0 }; // 0 when no response arrived
    std::optional<std::string> transportError; // set when the exchange itself failed
    std::vector<uint8_t> body; // only for status 200-299, at most the request's limit
    uint64_t bodyLength { 0 }; // the whole body's length, also past the limit

    // No transport error and a status of 200-299.
    bool succeeded() const;
    // The transport error, or for a refused status e.g. "Request failed: not found (404)".
    std::string errorDescription() const;
};
