/*
 * Builds the whole line in memory, with local time, process name and process id ahead of the item,
 * then writes it to standard error.
 */
#include "log/LogConsole.h"
#include "util/GUniquePtr.h"

#include <cerrno>
#include <cstdio>
#include <glib.h>
#include <string>
#include <unistd.h>

void writeToConsole(std::string_view processName, int processId, std::string_view item)
{
    std::string line;
    line.reserve(item.size() + processName.size() + 48);
    if (GUniquePtr<GDateTime> now { g_date_time_new_now_local() }) {
        GUniquePtr<char> stamp(g_date_time_format(now.get(), "%Y-%m-%d %H:%M:%S"));
        char millis[16];
        // Microseconds 45678 / 1000 gives 45, shown as ".045 ".
        std::snprintf(millis, sizeof millis, ".%03d ", g_date_time_get_microsecond(now.get()) / 1000);
        if (stamp)
            line += stamp.get();
        line += millis;
    }
    char pid[24];
    std::snprintf(pid, sizeof pid, "[%d] ", processId);
    line += processName;
    line += pid;
    line += item;
    line += '\n';

    const char* data = line.data();
    size_t left = line.size();
    while (left) {
        ssize_t count = ::write(STDERR_FILENO, data, left);
        if (count < 0 && errno == EINTR)
            continue;
        // Any other error, or a write that takes nothing, gives up on the rest of the line, so the
        // loop cannot spin.
        if (count <= 0)
            return;
        data += count;
        left -= static_cast<size_t>(count);
    }
}
