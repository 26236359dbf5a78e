#include "net/PWinapp_Serializer.h"

#include "net/GZip.h"
#include "util/GUniquePtr.h"

#include <algorithm>
#include <array>
#include <future>
#include <glib.h>
#include <string_view>
#include <system_error>

namespace {

constexpr size_t s_headerFieldCount = 5;

// The way a decimal number is read from the start of a text: blanks skipped, an optional sign,
// the digits that follow; no digits is 0. Saturates instead of overflowing.
int64_t lengthFromField(std::string_view field)
{
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        int digit = field[i] - '0';
        if (value > (INT64_MAX - digit) / 10) {
            value = INT64_MAX;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// One character per byte; bytes of 0x80 and above (only ever in a payload) as Latin-1, so the
// message stays valid UTF-8.
std::string bodyText(std::span<const uint8_t> data)
{
    std::string text;
    text.reserve(data.size());
    for (uint8_t byte : data) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
            continue;
        }
        text += static_cast<char>(0xC0 | (byte >> 6));
        text += static_cast<char>(0x80 | (byte & 0x3F));
    }
    return text;
}

std::string headerError(std::span<const uint8_t> data)
{
    return "Error reading PX header from response: " + bodyText(data);
}

std::string_view fieldText(std::span<const uint8_t> data, size_t begin, size_t end)
{
    return { reinterpret_cast<const char*>(data.data()) + begin, end - begin };
}

// From this size on, a digest is checked on a second thread while inflating or parsing goes on:
// on a large answer that saves the digest's whole cost, on a small one a thread costs more.
constexpr size_t s_concurrentDigestMinimum = 1024 * 1024;

// Whether data has the expected digest, answered by get(). Whatever the caller does with the
// data meanwhile is provisional until then; the future waits for its thread when destroyed,
// so it must not outlive the data.
std::future<bool> digestCheck(std::span<const uint8_t> data, std::string_view expected)
{
    auto check = [data, expected] { return PWinapp_Serializer::MD5WithData(data) == expected; };
    if (data.size() >= s_concurrentDigestMinimum) {
        try {
            return std::async(std::launch::async, check);
        } catch (const std::system_error&) {
            // No thread to be had: check on this one.
        }
    }
    return std::async(std::launch::deferred, check);
}

} // namespace

std::string PWinapp_Serializer::MD5WithData(std::span<const uint8_t> data)
{
    GUniquePtr<GChecksum> checksum(g_checksum_new(G_CHECKSUM_MD5));
    // g_checksum_update takes a signed length: feed very large buffers in parts.
    constexpr size_t step = size_t(1) << 30;
    for (size_t offset = 0; offset < data.size(); offset += step)
        g_checksum_update(
            checksum.get(), data.data() + offset, static_cast<gssize>(std::min(step, data.size() - offset)));
    return g_checksum_get_string(checksum.get());
}

XMLDocumentPtr PWinapp_Serializer::deserializeResponse(std::span<const uint8_t> data, std::optional<std::string>& error)
{
    if (data.empty())
        return nullptr;

    // separators[i] is the position of the (i+1)-th ";".
    std::array<size_t, s_headerFieldCount> separators {};
    size_t found = 0;
    for (size_t i = 0; i < data.size() && found < s_headerFieldCount; ++i) {
        if (data[i] == ';')
            separators[found++] = i;
    }

    // The header must be text; with fewer than five separators the whole body is header.
    size_t headerEnd = found == s_headerFieldCount ? separators[s_headerFieldCount - 1] : data.size();
    if (std::any_of(data.begin(), data.begin() + headerEnd, [](uint8_t byte) { return byte >= 0x80; })) {
        error = "Failed to convert response to text";
        return nullptr;
    }
    if (found < s_headerFieldCount) {
        error = headerError(data);
        return nullptr;
    }

    bool compressed = fieldText(data, 0, separators[0]) == "compressed";
    std::string_view compressedDigest = fieldText(data, separators[0] + 1, separators[1]);
    std::string_view rawDigest = fieldText(data, separators[1] + 1, separators[2]);
    int64_t length = compressed ? lengthFromField(fieldText(data, separators[2] + 1, separators[3]))
                                : lengthFromField(fieldText(data, separators[3] + 1, separators[4]));

    // A length must stay inside the body we were given; bytes after the payload are ignored.
    size_t payloadOffset = separators[4] + 1;
    if (length < 0 || static_cast<uint64_t>(length) > data.size() - payloadOffset) {
        error = headerError(data);
        return nullptr;
    }
    auto payload = data.subspan(payloadOffset, static_cast<size_t>(length));

    std::string parseError;
    if (!compressed) {
        XMLDocumentPtr document = parseXMLDocument(payload, nullptr, parseError);
        if (!document)
            error = "Unable to form XML document from our raw, generated UTF16 data. " + parseError;
        return document;
    }

    // Each digest is checked before anything made from its bytes is used or reported; the
    // work in between only runs ahead of the check.
    std::future<bool> compressedCheck = digestCheck(payload, compressedDigest);
    // A stream that does not inflate counts as no data; the raw digest then rejects it.
    std::optional<ByteBuffer> inflated = dataWithCompressedData(payload);
    if (!compressedCheck.get()) {
        error = "MD5 mismatched for compressed response data.";
        return nullptr;
    }
    std::span<const uint8_t> text = inflated ? inflated->span() : std::span<const uint8_t> {};
    std::future<bool> rawCheck = digestCheck(text, rawDigest);
    static constexpr const char* compressedXMLError
        = "Unable to form XML document from our decompressed, generated UTF16 data. ";
    bool isUTF8 = text.empty() || g_utf8_validate_len(reinterpret_cast<const char*>(text.data()), text.size(), nullptr);
    // The text is UTF-8 whatever its XML declaration claims.
    XMLDocumentPtr document = isUTF8 ? parseXMLDocument(text, "UTF-8", parseError) : nullptr;
    if (!rawCheck.get()) {
        error = "MD5 mismatched for de-compressed response data.";
        return nullptr;
    }
    if (!isUTF8) {
        error = std::string(compressedXMLError) + "the decompressed data is not valid UTF-8 text";
        return nullptr;
    }
    if (!document)
        error = compressedXMLError + parseError;
    return document;
}
