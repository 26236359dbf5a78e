/*
 * Checks, cuts and writes UTF-8 at the byte level, with no state between calls. Only isValidUTF8()
 * judges the input: cutUTF8() looks just at continuation bits, and appendUTF8() encodes whatever
 * code point it is given.
 */
#include "util/UTF8.h"

#include <cstdint>

bool isValidUTF8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t trailing;
        // The allowed range of the first continuation byte rules out overlongs, surrogates
        // and code points past U+10FFFF.
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            trailing = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            // E0 80 would be overlong and ED A0 would start a surrogate, so these two leads narrow
            // the range of the next byte.
            trailing = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else
            return false;

        // Cannot wrap, since `i` is below `length`; it ensures that the reads below stay inside
        // the text.
        if (length - i - 1 < trailing)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k <= trailing; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += trailing + 1;
    }
    return true;
}

std::string_view cutUTF8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte left out, and it exists because the text is longer than
    // maxBytes. For "aé" cut at 2 it is the second byte of "é", so the cut moves back to 1 and
    // leaves "a".
    size_t end = maxBytes;
    // Back off continuation bytes (10xxxxxx) so the cut falls before a character's first byte.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void appendUTF8(std::string& out, char32_t codePoint)
{
    // The lead byte marks the length and each later byte carries six bits: U+20AC becomes E2 82
    // AC.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}
