#include "util/ScriptLiteral.h"

#include <cstdint>

namespace {

constexpr char32_t s_replacementCharacter = 0xFFFD;

// Decodes one strict UTF-8 sequence at `index` (no overlong forms, no surrogates, nothing above
// U+10FFFF) and advances past it; a bad byte gives U+FFFD and advances by one.
char32_t decodeNext(std::string_view text, size_t& index)
{
    // The caller must pass an index inside the text, as the lead byte is read without a check.
    auto byteAt = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byteAt(index);
    if (lead < 0x80) {
        ++index;
        return lead;
    }

    size_t length;
    char32_t codePoint;
    // Smallest code point that needs this length; anything below it is an overlong form.
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        // Stray continuation bytes and the leads C0, C1 and F5 to FF end up here.
        ++index;
        return s_replacementCharacter;
    }

    if (index + length > text.size()) {
        ++index;
        return s_replacementCharacter;
    }
    for (size_t i = 1; i < length; ++i) {
        uint8_t continuation = byteAt(index + i);
        if ((continuation & 0xC0) != 0x80) {
            // Only the lead is skipped, so the byte that broke the sequence is decoded afresh and
            // a valid character there survives.
            ++index;
            return s_replacementCharacter;
        }
        codePoint = (codePoint << 6) | (continuation & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and is refused; its two remaining bytes then fail as
    // leads, giving three U+FFFD in all.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        ++index;
        return s_replacementCharacter;
    }
    index += length;
    return codePoint;
}

void appendCodeUnit(std::string& out, char16_t unit)
{
    // Quote and backslash lie inside the range copied verbatim below, so they must be caught first
    // or they would end or alter the literal.
    switch (unit) {
    case 8:
        out += "\\b";
        return;
    case 9:
        out += "\\t";
        return;
    case 10:
        out += "\\n";
        return;
    case 12:
        out += "\\f";
        return;
    case 13:
        out += "\\r";
        return;
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    default:
        break;
    }
    if (unit >= 32 && unit <= 127) {
        out += static_cast<char>(unit);
        return;
    }
    static constexpr char s_hexDigits[] = "0123456789ABCDEF";
    out += "\\u";
    out += s_hexDigits[(unit >> 12) & 0xF];
    out += s_hexDigits[(unit >> 8) & 0xF];
    out += s_hexDigits[(unit >> 4) & 0xF];
    out += s_hexDigits[unit & 0xF];
}

} // namespace

std::string stringToJavascriptStringLiteral(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    size_t index = 0;
    while (index < text.size()) {
        char32_t codePoint = decodeNext(text, index);
        if (codePoint > 0xFFFF) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            codePoint -= 0x10000;
            appendCodeUnit(out, static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            appendCodeUnit(out, static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else
            appendCodeUnit(out, static_cast<char16_t>(codePoint));
    }
    out += '"';
    return out;
}
