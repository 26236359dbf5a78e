#pragma once

#include "util/Value.h"

#include <cstdlib>
#include <glib.h>
#include <string>

// Every text handed on must be valid UTF-8 (NUL aside, which is plain ASCII from the body);
// aborts, for the fuzzer to report, on the first that is not.
inline void checkTexts(const Value& value)
{
    auto valid = [](std::string text) {
        for (char& c : text)
            c = c ? c : ' ';
        return g_utf8_validate_len(text.data(), text.size(), nullptr);
    };
    if (value.isString() && !valid(value.asString()))
        abort();
    if (value.isArray()) {
        for (const Value& item : value.asArray())
            checkTexts(item);
    }
    if (value.isDictionary()) {
        for (const auto& [key, item] : value.asDictionary()) {
            if (!valid(key))
                abort();
            checkTexts(item);
        }
    }
}
