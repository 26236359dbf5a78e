#include "util/URLEncoding.h"

#include <string_view>

namespace {

constexpr std::string_view s_reserved = ":/?#[]@!$&'()*+,;=";

} // namespace

// One pass equals replacing the characters one after the other: a replacement ("%3B") holds
// only "%", digits and A-F, none of which is reserved.
std::string urlEncodedString(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        if (s_reserved.find(c) == std::string_view::npos) {
            encoded += c;
            continue;
        }
        auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += digits[byte >> 4];
        encoded += digits[byte & 15];
    }
    return encoded;
}
