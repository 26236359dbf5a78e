#pragma once

#include "net/FormField.h"
#include "net/MultipartFile.h"
#include "net/RequestLimits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A POST the clients send. Headers are the client library's own (plus the body's content type).
struct HttpRequest {
    enum class BodyKind { URLEncodedForm, MultipartForm };

    std::string url;
    BodyKind bodyKind { BodyKind::URLEncodedForm };
    std::string urlEncodedBody; // URLEncodedForm
    std::vector<FormField> fields; // MultipartForm: one part each, in order
    std::optional<MultipartFile> file; // MultipartForm: the last part
    // How much of a successful response's body to keep; its full length is still counted.
    size_t responseBodyLimit { SIZE_MAX };
    // Past these the request fails (and a body past the size limit is not read on).
    RequestLimits limits { RequestLimits::forAnswers() };
};
