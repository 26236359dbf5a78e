#pragma once

#include <string>
#include <string_view>

// A double-quoted script string literal that reads back as exactly the given text.
// The text is UTF-8; each UTF-16 code unit outside printable ASCII is written as \uXXXX, so the
// literal is pure ASCII and can be pasted into any script. A byte that is not part of a valid
// UTF-8 sequence is read as U+FFFD (one per bad byte).
std::string stringToJavascriptStringLiteral(std::string_view text);
