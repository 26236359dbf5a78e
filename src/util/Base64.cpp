/*
 * Turns bytes into Base64 text and back with two loops that write to storage their callers have
 * sized. For encoding, encodedLength() works out the exact character count and encodeInto() writes
 * that many, so both must place line breaks by the same rule. For decoding, decodedCapacity()
 * gives an upper bound and decodeInto() returns the real count, to which callers shrink or which
 * they report. The public functions differ in the storage they hand out, in how they report
 * failure and in whether they check the text.
 */
#include "util/Base64.h"

#include "util/UTF8.h"

#include <array>
#include <cstring>
#include <new>

namespace {

constexpr char s_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t s_skip = 0xFF;
// A multiple of 3, so a break falls between groups of four characters; the 64 in encodedLength()
// has to change along with it.
constexpr size_t s_bytesPerLine = 48; // 64 characters

constexpr std::array<uint8_t, 256> makeDecodeTable()
{
    std::array<uint8_t, 256> table {};
    for (auto& entry : table)
        entry = s_skip;
    for (uint8_t i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(s_alphabet[i])] = i;
    return table;
}

constexpr std::array<uint8_t, 256> s_decodeTable = makeDecodeTable();

// The encoded length without the NUL, or nothing when it does not fit in size_t.
std::optional<size_t> encodedLength(size_t length, Base64Lines lines)
{
    // Rounds up without computing length + 2, which could wrap: 4 bytes need 1 + 1 = 2 units.
    size_t units = length / 3 + (length % 3 ? 1 : 0);
    // Dividing by 4 leaves room for the characters and by 2 again for line breaks; the 1 taken off
    // is for the caller's NUL.
    if (units > (SIZE_MAX - 1) / 4 / 2)
        return std::nullopt;
    size_t characters = units * 4;
    // No break follows the last line: 64 characters stay 64, 68 get 67 / 64 * 2 = 2 more. The test
    // against 64 also keeps characters - 1 from wrapping at 0.
    if (lines == Base64Lines::Separate && characters > 64)
        characters += (characters - 1) / 64 * 2;
    return characters;
}

void encodeInto(const uint8_t* in, size_t length, Base64Lines lines, char* out)
{
    size_t i = 0;
    while (length - i >= 3) {
        // 24 bits are cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5 and 46,
        // thus "TWFu".
        uint32_t unit = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = s_alphabet[unit >> 18];
        *out++ = s_alphabet[(unit >> 12) & 63];
        *out++ = s_alphabet[(unit >> 6) & 63];
        *out++ = s_alphabet[unit & 63];
        i += 3;
        // The i < length test matches encodedLength(): without it 48 bytes would write two
        // characters past the 64 counted.
        if (lines == Base64Lines::Separate && !(i % s_bytesPerLine) && i < length) {
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    size_t left = length - i;
    if (left) {
        // Missing bytes count as zero bits: "M" alone gives 19 and 16, so "TQ==".
        uint32_t unit = uint32_t(in[i]) << 16 | (left == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        *out++ = s_alphabet[unit >> 18];
        *out++ = s_alphabet[(unit >> 12) & 63];
        *out++ = left == 2 ? s_alphabet[(unit >> 6) & 63] : '=';
        *out++ = '=';
    }
}

size_t decodedCapacity(size_t length)
{
    return (length / 4 + (length % 4 ? 1 : 0)) * 3;
}

// Returns the number of bytes written; out holds decodedCapacity(length) bytes.
size_t decodeInto(const uint8_t* in, size_t length, uint8_t* out)
{
    uint8_t group[4];
    size_t count = 0;
    size_t written = 0;
    size_t i = 0;
    while (i < length) {
        // Fast path: four alphabet characters at a group boundary, as in most real input.
        if (!count && length - i >= 4) {
            uint8_t a = s_decodeTable[in[i]], b = s_decodeTable[in[i + 1]];
            uint8_t c = s_decodeTable[in[i + 2]], d = s_decodeTable[in[i + 3]];
            // Alphabet values fit in 6 bits; the skip mark does not.
            if (!((a | b | c | d) & 0xC0)) {
                out[written++] = static_cast<uint8_t>(a << 2 | b >> 4);
                out[written++] = static_cast<uint8_t>(b << 4 | c >> 2);
                out[written++] = static_cast<uint8_t>(c << 6 | d);
                i += 4;
                continue;
            }
        }
        // Bytes go one at a time while a group is begun or a skipped one is among the next four.
        // "=" closes no group: characters after it go on filling the same one.
        uint8_t value = s_decodeTable[in[i++]];
        if (value == s_skip)
            continue;
        group[count++] = value;
        if (count == 4) {
            out[written++] = static_cast<uint8_t>(group[0] << 2 | group[1] >> 4);
            out[written++] = static_cast<uint8_t>(group[1] << 4 | group[2] >> 2);
            out[written++] = static_cast<uint8_t>(group[2] << 6 | group[3]);
            count = 0;
        }
    }
    // Two characters hold 12 bits, one whole byte; three hold 18, two bytes; the spare low bits
    // are dropped. "TWE" gives "Ma".
    if (count >= 2)
        out[written++] = static_cast<uint8_t>(group[0] << 2 | group[1] >> 4);
    if (count == 3)
        out[written++] = static_cast<uint8_t>(group[1] << 4 | group[2] >> 2);
    return written;
}

bool isASCII(std::string_view text)
{
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the comparison
        // without the cast.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<char[]> NewBase64Encode(const void* bytes, size_t length, Base64Lines lines, size_t* outputLength)
{
    if (outputLength)
        *outputLength = 0;
    auto characters = encodedLength(length, lines);
    if (!characters || (length && !bytes))
        return nullptr;
    std::unique_ptr<char[]> out(new (std::nothrow) char[*characters + 1]);
    if (!out)
        return nullptr;
    encodeInto(static_cast<const uint8_t*>(bytes), length, lines, out.get());
    out[*characters] = '\0';
    if (outputLength)
        *outputLength = *characters;
    return out;
}

std::unique_ptr<uint8_t[]> NewBase64Decode(const char* text, size_t length, size_t* outputLength)
{
    if (outputLength)
        *outputLength = 0;
    // Base64NulTerminated must become a real length before decodedCapacity() sees it; null is
    // handled first, as strlen() cannot take it.
    if (!text)
        length = 0;
    else if (length == Base64NulTerminated)
        length = std::strlen(text);
    // Never a zero-length array: callers may test the result for allocation failure.
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[decodedCapacity(length) + 1]);
    if (!out)
        return nullptr;
    size_t written = length ? decodeInto(reinterpret_cast<const uint8_t*>(text), length, out.get()) : 0;
    if (outputLength)
        *outputLength = written;
    return out;
}

std::string base64EncodedString(std::span<const uint8_t> bytes)
{
    auto characters = encodedLength(bytes.size(), Base64Lines::Separate);
    if (!characters)
        return {};
    // Both exceptions of the string constructor become the empty text, which an empty input gives
    // too.
    try {
        std::string out(*characters, '\0');
        encodeInto(bytes.data(), bytes.size(), Base64Lines::Separate, out.data());
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
}

bool base64EncodeInto(std::string_view bytes, std::string& out)
{
    // `bytes` must not point into `out`, which is emptied and resized before they are read.
    out.clear();
    auto characters = encodedLength(bytes.size(), Base64Lines::Single);
    if (!characters || *characters > out.max_size())
        return false;
    out.resize(*characters);
    encodeInto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), Base64Lines::Single, out.data());
    return true;
}

std::vector<uint8_t> dataFromBase64String(std::string_view text)
{
    if (!isASCII(text))
        return {};
    std::vector<uint8_t> out(decodedCapacity(text.size()));
    out.resize(decodeInto(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data()));
    return out;
}

std::optional<std::string> base64toString(std::string_view base64)
{
    auto bytes = dataFromBase64String(base64);
    std::string text(bytes.begin(), bytes.end());
    if (!isValidUTF8(text))
        return std::nullopt;
    return text;
}

std::optional<std::string> stringToBase64(std::string_view text)
{
    if (!isValidUTF8(text))
        return std::nullopt;
    auto characters = encodedLength(text.size(), Base64Lines::Single);
    if (!characters)
        return std::nullopt;
    std::string out(*characters, '\0');
    encodeInto(reinterpret_cast<const uint8_t*>(text.data()), text.size(), Base64Lines::Single, out.data());
    return out;
}
