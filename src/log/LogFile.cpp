/*
 * Appends items to the log file and counts in s_dropped the ones that could not be written. A
 * failure that finds the count at zero puts a note on the console, and the next success resets the
 * count and reports it. Both notes go straight to writeToConsole(), so a failing file does not
 * produce more items for itself.
 */
#include "log/LogFile.h"

#include "log/LogConsole.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

namespace {

// Items dropped since the last one written; the note goes out when this leaves zero.
std::atomic<unsigned long> s_dropped { 0 };

void noteOnConsole(const std::string& text)
{
    const char* name = g_get_prgname();
    writeToConsole(name ? name : "plivox-desktop", static_cast<int>(getpid()), text);
}

bool dropped(const std::string& path, int error)
{
    // fetch_add returns the old value, so of several threads failing at once just one sees 0 and
    // writes the note.
    if (s_dropped.fetch_add(1) == 0) {
        noteOnConsole("Log: cannot write to the log file " + path + " (" + std::strerror(error)
            + "); its lines are dropped until it can be written again.");
    }
    return false;
}

} // namespace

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
        return dropped(path, errno);

    // O_APPEND positions each write by itself; this only records where the item begins. It is -1
    // for a file that cannot seek, and then nothing is cut back.
    off_t start = ::lseek(fd, 0, SEEK_END);
    int error = 0;
    const char* data = item.data();
    size_t left = item.size();
    while (left) {
        ssize_t count = ::write(fd, data, left);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk.
            error = count < 0 ? errno : ENOSPC;
            break;
        }
        data += count;
        left -= static_cast<size_t>(count);
    }
    // Half an item would run into the next one: what did get in is taken back out.
    if (error && start >= 0 && left < item.size())
        (void)!::ftruncate(fd, start);
    ::close(fd);
    if (error)
        return dropped(path, error);

    if (unsigned long lost = s_dropped.exchange(0)) {
        noteOnConsole("Log: writing to the log file " + path + " again; " + std::to_string(lost)
            + (lost == 1 ? " line was" : " lines were") + " dropped.");
    }
    return true;
}
