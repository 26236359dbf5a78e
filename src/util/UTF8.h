#pragma once

#include <string_view>

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
// NUL is a valid character, as it is in a script string.
bool isValidUTF8(std::string_view);
