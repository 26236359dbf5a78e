#pragma once

#include <optional>
#include <string>

// One name/value pair of a form, not yet escaped. A field without a value (the page passed
// null) is sent as the bare name in a URL-encoded form and as an empty part in a multipart one.
struct FormField {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const FormField&) const = default;
};
