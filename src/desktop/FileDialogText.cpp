#include "desktop/FileDialogText.h"

#include "util/Base64.h"
#include "util/GUniquePtr.h"

#include <glib.h>
#include <string_view>

std::optional<std::string> defaultFileNameForSavePanel(std::string_view pageName)
{
    constexpr std::string_view replaced(":/\\?%*|\"<>\0", 11);
    std::string name(pageName);
    for (char& c : name) {
        if (replaced.find(c) != std::string_view::npos)
            c = '-';
    }
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
        GUniquePtr<char> valid(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())));
        name = valid.get();
    }
    return name;
}

std::string fileURLForPath(const std::string& path)
{
    if (path.empty())
        return {};
    GUniquePtr<char> url(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return url ? std::string(url.get()) : std::string();
}

std::string base64ContentsOfFile(const std::string& path)
{
    if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR))
        return {};
    GUniquePtr<char> contents;
    gsize length = 0;
    {
        char* data = nullptr;
        if (!g_file_get_contents(path.c_str(), &data, &length, nullptr))
            return {};
        contents.reset(data);
    }
    return base64EncodedString({ reinterpret_cast<const uint8_t*>(contents.get()), length });
}

std::optional<std::string> writeTextFileReplacing(const std::string& path, std::string_view text)
{
    GUniquePtr<GError> error;
    if (g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
            static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE), 0666,
            &GOutPtr(error)))
        return std::nullopt;
    return std::string(error ? error->message : "The file could not be written.");
}
