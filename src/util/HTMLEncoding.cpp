#include "util/HTMLEncoding.h"

namespace {

// One pass gives the same text as replacing "&" first and then the other four in turn:
// "&" goes first, and no replacement holds a character that a later step replaces.
const char* replacementFor(char c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#x27;";
    case '>':
        return "&gt;";
    case '<':
        return "&lt;";
    default:
        return nullptr;
    }
}

void appendEncoded(std::string& out, std::string_view text)
{
    for (char c : text) {
        if (const char* replacement = replacementFor(c))
            out += replacement;
        else
            out += c;
    }
}

} // namespace

std::string& htmlEncode(std::string& text)
{
    std::string encoded;
    encoded.reserve(text.size() + text.size() / 8);
    appendEncoded(encoded, text);
    text = std::move(encoded);
    return text;
}

std::string htmlEncodedString(std::string_view text)
{
    std::string encoded;
    encoded.reserve(text.size() + text.size() / 8);
    appendEncoded(encoded, text);
    return encoded;
}
