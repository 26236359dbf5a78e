#pragma once

#include "util/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The value as JSON text, when JSON can carry it exactly: null, booleans, finite numbers,
// valid UTF-8 strings, arrays and dictionaries (in their order). Anything else (undefined,
// bytes, dates, NaN or infinity, invalid UTF-8) gives none, and the caller uses another form.
std::optional<std::string> jsonTextFromValue(const Value&);

// Appends text as a quoted JSON string with the escapes jsonTextFromValue uses. The text must
// already be valid UTF-8; nothing here checks it.
void appendJSONString(std::string& out, std::string_view utf8Text);

// Plain JSON text read back into a value: objects become dictionaries in their order, numbers
// become numbers. None when the text is not JSON. Works without recursion.
std::optional<Value> valueFromJSONText(std::string_view text);
