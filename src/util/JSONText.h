#pragma once

#include "util/Value.h"

#include <optional>
#include <string>

// The value as JSON text, when JSON can carry it exactly: null, booleans, finite numbers,
// valid UTF-8 strings, arrays and dictionaries (in their order). Anything else (undefined,
// bytes, dates, NaN or infinity, invalid UTF-8) gives none, and the caller uses another form.
std::optional<std::string> jsonTextFromValue(const Value&);
