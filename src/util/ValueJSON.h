#pragma once

#include "util/Value.h"

#include <nlohmann/json_fwd.hpp>

// Value <-> JSON, for files the host keeps (the preferences store).
//
// - undefined is not stored: a dictionary entry holding it is left out, an array element
//   becomes null, and a top-level undefined becomes null.
// - A number that is not finite becomes null (JSON has no form for it).
// - bytes are {"$bytes": "<Base64, one line>"}, a date is {"$date": <seconds since 1970>}.
// - A dictionary that would read as one of those (exactly one key, "$bytes", "$date" or
//   "$dict") is wrapped as {"$dict": {...}}, so every stored value reads back as it was.
// - Dictionaries keep their order.
// - Strings are written as they are; bytes that are not UTF-8 are replaced when serialised
//   (dump with error_handler_t::replace).
nlohmann::ordered_json jsonFromValue(const Value&);
Value valueFromJSON(const nlohmann::ordered_json&);
