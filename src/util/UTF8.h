#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
// NUL is a valid character, as it is in a script string.
bool isValidUTF8(std::string_view);

// The longest start of the text of at most maxBytes that does not end inside a character (a
// whole text when it fits).
std::string_view cutUTF8(std::string_view, size_t maxBytes);

// Appends one Unicode scalar value (not a surrogate, at most U+10FFFF) in UTF-8.
void appendUTF8(std::string&, char32_t codePoint);
