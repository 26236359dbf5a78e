/*
 * Draws 16 bytes from the kernel and writes each as two digits, high half first, so 0xa7 becomes
 * "a7"; the form check accepts 32 characters of that same alphabet.
 */
#include "wire/RandomToken.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace {

constexpr size_t s_bytes = 16;
constexpr char s_digits[] = "0123456789abcdef";

} // namespace

std::optional<std::string> newRandomToken()
{
    uint8_t bytes[s_bytes];
    size_t filled = 0;
    while (filled < sizeof(bytes)) {
        // The kernel may give fewer bytes than asked for, so the loop goes on from filled until
        // the buffer is full.
        ssize_t count = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        filled += static_cast<size_t>(count);
    }
    std::string token;
    token.reserve(2 * s_bytes);
    for (auto byte : bytes) {
        token += s_digits[byte >> 4];
        token += s_digits[byte & 0xf];
    }
    return token;
}

bool isRandomTokenForm(std::string_view text)
{
    if (text.size() != 2 * s_bytes)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}
