#pragma once

#include <chrono>
#include <cstdint>

// How long one request may take and how large its answer may grow; past either it fails with
// one of the texts below. Every request ends: a trickling or endless answer too.
struct RequestLimits {
    // The whole exchange, from the start to the answer's last byte; zero means none.
    std::chrono::milliseconds timeLimit { 0 };
    // Bytes of a successful answer's body, as received or as announced by the server.
    uint64_t answerSizeLimit { UINT64_MAX };

    // The build's defaults (src/net/CMakeLists.txt): the page's requests, whose answers a staff
    // member waits for, and uploads, which may take long while their bytes move.
    static RequestLimits forAnswers();
    static RequestLimits forUploads();

    static constexpr const char* timeLimitText = "The server took too long to answer.";
    static constexpr const char* answerSizeLimitText = "The server's answer is too large.";
};
