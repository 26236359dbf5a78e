#pragma once

#include "net/HttpRequest.h"
#include "net/HttpResponse.h"

#include <functional>

// Sends requests and reports each one's outcome exactly once, on the main thread. Requests run
// at the same time without limit; completions arrive in the order the responses finish.
class HttpClient {
public:
    using Completion = std::function<void(HttpResponse)>;

    virtual ~HttpClient() = default;
    virtual void send(HttpRequest, Completion) = 0;
};
