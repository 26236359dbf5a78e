#include "desktop/FileDialogText.h"

#include "util/Base64.h"
#include "util/GUniquePtr.h"

#include <cerrno>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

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
    GStatBuf status;
    if (path.empty() || g_stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)
        || static_cast<uint64_t>(status.st_size) > maximumContentsBytes)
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

namespace {

// The failure as the user reads it, naming the file they chose, not the temporary one.
std::string saveFailure(const std::string& path, int error)
{
    GUniquePtr<char> name(g_path_get_basename(path.c_str()));
    GUniquePtr<char> folder(g_path_get_dirname(path.c_str()));
    GUniquePtr<char> folderName(g_path_get_basename(folder.get()));
    return std::string("The file \u201c") + name.get() + "\u201d could not be saved in the folder \u201c"
        + folderName.get() + "\u201d: " + g_strerror(error) + ".";
}

} // namespace

std::optional<std::string> writeTextFileReplacing(const std::string& path, std::string_view text)
{
    GUniquePtr<char> folder(g_path_get_dirname(path.c_str()));
    GUniquePtr<char> name(g_path_get_basename(path.c_str()));
    // Hidden, beside the target: the rename stays on one file system and is atomic.
    std::string temporary = std::string(folder.get()) + "/." + name.get() + ".XXXXXX";
    int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return saveFailure(path, errno);

    int error = 0;
    // Replacing a file keeps who may read it: the new file takes the old one's owner (where we
    // may) and permissions; a new file keeps the user's default, which the creation gave it.
    struct stat target { };
    if (stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
        // Best effort: only root may give a file to another user, and a group we are not in.
        (void)!fchown(fd, target.st_uid, target.st_gid);
        // Set-id bits do not carry over to new contents.
        if (fchmod(fd, target.st_mode & 0777) != 0)
            error = errno;
    }
    for (size_t written = 0; written < text.size() && !error;) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            written += static_cast<size_t>(n);
    }
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temporary.c_str());
        return saveFailure(path, error);
    }
    return std::nullopt;
}
