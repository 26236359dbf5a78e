#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 with the RFC 4648 section 4 alphabet and "=" completion.

enum class Base64Lines {
    Single, // the plain form, one line
    Separate, // CR LF after every 64 characters when more follows
};

// Pass as the length of NewBase64Decode to read up to the terminating NUL.
constexpr size_t Base64NulTerminated = SIZE_MAX;

// A NUL-terminated buffer; *outputLength counts the characters before the NUL.
// Returns nullptr (and 0) when the buffer cannot be had.
std::unique_ptr<char[]> NewBase64Encode(const void* bytes, size_t length, Base64Lines, size_t* outputLength);

// Lenient: every byte outside the alphabet ("=", CR, LF, blanks, anything >= 0x80) is skipped,
// a final group of one character adds nothing, and decoding never fails.
std::unique_ptr<uint8_t[]> NewBase64Decode(const char* text, size_t length, size_t* outputLength);

// Line-broken form, as used in data URLs; empty when the buffer cannot be had.
std::string base64EncodedString(std::span<const uint8_t>);

// The one-line form written over `out`, whose storage is reused: no allocation once it has
// grown to the size needed. False (and `out` empty) when the size cannot be had.
bool base64EncodeInto(std::string_view bytes, std::string& out);

// Lenient decoding of ASCII text; a text holding any byte beyond ASCII gives an empty buffer.
std::vector<uint8_t> dataFromBase64String(std::string_view);

// The script methods "base64toString" and "stringToBase64". None when the decoded bytes, or the
// given text, are not valid UTF-8.
std::optional<std::string> base64toString(std::string_view base64);
std::optional<std::string> stringToBase64(std::string_view text);
