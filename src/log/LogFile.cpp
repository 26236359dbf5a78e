#include "log/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

std::string defaultLogFilePath()
{
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    std::string folder = documents && *documents ? documents : g_get_home_dir();
    return folder + "/Plivox Desktop.log";
}

bool appendToLogFile(const std::string& path, std::string_view item)
{
    if (path.empty())
        return false;
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;

    bool written = true;
    const char* data = item.data();
    size_t left = item.size();
    while (left) {
        ssize_t count = ::write(fd, data, left);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            written = false;
            break;
        }
        data += count;
        left -= static_cast<size_t>(count);
    }
    ::close(fd);
    return written;
}
