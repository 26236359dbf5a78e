// The page's avatar as it sends it: an optional type line, then Base64 text. What is stored is
// exactly what the text decodes to, and the account picture made from it comes back as a data
// URL that decodes to the same bytes.
#include "FuzzFolder.h"
#include "store/AvatarCache.h"
#include "store/PreferencesStore.h"
#include "util/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <glib.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A newline at index 0 to 32 ends a type line. With a later newline, or none, the whole input is
// Base64 text and the type stays "png".
constexpr size_t s_longestType = 32;

// Standard Base64 done plainly: every byte outside the alphabet skipped, a last group of one
// character refused.
std::optional<std::vector<uint8_t>> referenceDecode(std::string_view text)
{
    std::vector<uint8_t> sextets;
    for (unsigned char c : text) {
        if (c >= 'A' && c <= 'Z')
            sextets.push_back(uint8_t(c - 'A'));
        else if (c >= 'a' && c <= 'z')
            sextets.push_back(uint8_t(c - 'a' + 26));
        else if (c >= '0' && c <= '9')
            sextets.push_back(uint8_t(c - '0' + 52));
        else if (c == '+')
            sextets.push_back(62);
        else if (c == '/')
            sextets.push_back(63);
    }
    // One leftover character carries 6 bits, too few for a byte: 5 characters are refused, while 6
    // give 4 bytes and drop the last 4 bits.
    if (sextets.size() % 4 == 1)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (uint8_t sextet : sextets) {
        bits = (bits << 6) | sextet;
        count += 6;
        // A byte is cut off as soon as 8 bits are waiting. "TWFu" gives 19, 22, 5, 46: after the
        // second, 12 bits are held, the upper 8 become 0x4D and 4 stay for the next. Older bits
        // left above them vanish in the cast to uint8_t.
        if (count >= 8) {
            count -= 8;
            bytes.push_back(uint8_t(bits >> count));
        }
    }
    return bytes;
}

// The order of the members matters: avatars is constructed with preferences, which must therefore
// be declared first.
struct Cache {
    PreferencesStore preferences { fuzzFolder() + "/preferences.json" };
    AvatarCache avatars { fuzzFolder() + "/cache", [] { return std::string("com.plivox.desktop"); }, preferences };
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Cache* s_cache = new Cache;
    AvatarCache& avatars = s_cache->avatars;
    // The cache outlives the run, so files and account pictures of the previous input are dropped
    // first; otherwise the checks below could meet old data.
    avatars.clearData();
    s_cache->preferences.remove("AccountAvatars2");

    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string type = "png";
    size_t newline = input.find('\n');
    if (newline != std::string_view::npos && newline <= s_longestType) {
        type = std::string(input.substr(0, newline));
        input.remove_prefix(newline + 1);
    }
    const std::string staffID = "7";
    const std::string accountID = "4711";

    avatars.setAvatarForStaffID(&staffID, &accountID, &type, input);
    auto expected = referenceDecode(input);
    auto fileName = AvatarCache::cacheFilenameForStaffID(&staffID, &type);
    // A type gives a file name exactly when it is a safe path component, so an input with an
    // unsafe type must store nothing.
    if (fileName.has_value() != AvatarCache::isSafeComponent(type))
        abort();

    std::optional<std::vector<uint8_t>> stored;
    if (fileName) {
        auto path = avatars.pathForFilename(*fileName, &accountID);
        if (!path)
            abort();
        gchar* contents = nullptr;
        gsize length = 0;
        if (g_file_get_contents(path->c_str(), &contents, &length, nullptr)) {
            stored = std::vector<uint8_t>(contents, contents + length);
            g_free(contents);
        }
    }
    // No file and an empty file differ here: empty text decodes to zero bytes and must leave an
    // empty file, while refused text must leave none.
    if (stored != (fileName ? expected : std::nullopt))
        abort();

    // No picture bytes are passed, only the IDs and the type, so this must follow the storing
    // above. A URL must come back exactly when a file was stored.
    avatars.setAccountAvatarForAccountID(&accountID, &staffID, &type);
    auto url = avatars.avatarURLForAccountID(&accountID);
    if (url.has_value() != stored.has_value())
        abort();
    if (url) {
        // The blank after the comma belongs to the prefix, so cutting off prefix.size() characters
        // leaves the Base64 text alone.
        std::string prefix = "data:image/" + type + ";base64, ";
        if (!url->starts_with(prefix) || *url != prefix + base64EncodedString(*stored))
            abort();
        if (dataFromBase64String(std::string_view(*url).substr(prefix.size())) != *stored)
            abort();
    }
    return 0;
}
