#include "util/ProcessStamp.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ProcessStamp {

namespace {

    size_t digitsAt(std::string_view text, size_t at, unsigned long long& value)
    {
        size_t count = 0;
        value = 0;
        while (at + count < text.size() && text[at + count] >= '0' && text[at + count] <= '9' && count < 20) {
            value = value * 10 + unsigned(text[at + count] - '0');
            ++count;
        }
        return count;
    }

    // The 22nd field of /proc/<pid>/stat (none for a zombie); the second field, the command name in parentheses,
    // may itself hold spaces and parentheses, so the count starts after its last ')'.
    std::optional<unsigned long long> startTicks(pid_t pid)
    {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        char buffer[1024];
        ssize_t length = read(fd, buffer, sizeof buffer - 1);
        close(fd);
        if (length <= 0)
            return std::nullopt;
        std::string_view text(buffer, size_t(length));
        size_t at = text.rfind(')');
        if (at == std::string_view::npos)
            return std::nullopt;
        // An ended process its parent has not reaped yet runs no more.
        if (at + 2 < text.size() && text[at + 2] == 'Z')
            return std::nullopt;
        // After the name: state is field 3, the start time field 22.
        int field = 2;
        for (size_t i = at + 1; i < text.size(); ++i) {
            if (text[i] == ' ' && ++field == 22) {
                unsigned long long ticks = 0;
                if (!digitsAt(text, i + 1, ticks))
                    return std::nullopt;
                return ticks;
            }
        }
        return std::nullopt;
    }

} // namespace

std::optional<std::string> of(pid_t pid)
{
    auto ticks = startTicks(pid);
    if (!ticks)
        return std::nullopt;
    return std::to_string(pid) + "." + std::to_string(*ticks);
}

std::string current()
{
    // Read once per process, as every temporary file names it: a child forked from this process
    // is another process, which its own ID tells, and reads its own.
    thread_local pid_t s_pid = 0;
    thread_local std::string s_stamp;
    pid_t pid = getpid();
    if (pid != s_pid) {
        s_stamp = of(pid).value_or(std::to_string(pid) + ".0");
        s_pid = pid;
    }
    return s_stamp;
}

size_t parse(std::string_view text, pid_t& pid)
{
    unsigned long long number = 0;
    size_t pidDigits = digitsAt(text, 0, number);
    if (!pidDigits || pidDigits > 10 || number == 0 || number > 0x7fffffffULL || pidDigits >= text.size()
        || text[pidDigits] != '.')
        return 0;
    pid = pid_t(number);
    unsigned long long ticks = 0;
    size_t tickDigits = digitsAt(text, pidDigits + 1, ticks);
    if (!tickDigits)
        return 0;
    return pidDigits + 1 + tickDigits;
}

bool isRunning(std::string_view stamp)
{
    pid_t pid = 0;
    size_t length = parse(stamp, pid);
    if (!length || length != stamp.size())
        return true;
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    auto now = of(pid);
    // Gone between the two looks, or the number now names a later process.
    return now && *now == stamp;
}

} // namespace ProcessStamp
