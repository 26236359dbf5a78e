#include "wire/BriefWait.h"

#include <cerrno>
#include <sched.h>
#include <sys/socket.h>

namespace {

bool hasSeveralProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

} // namespace

ssize_t receiveBriefly(int fd, void* buffer, size_t size, std::chrono::microseconds duration)
{
    static const bool severalProcessors = hasSeveralProcessors();
    std::chrono::steady_clock::time_point deadline;
    bool started = false;
    while (true) {
        ssize_t count = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (count >= 0)
            return count;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        // The clock is read only once nothing has come at once.
        auto now = std::chrono::steady_clock::now();
        if (!started) {
            deadline = now + duration;
            started = true;
        }
        if (!severalProcessors || now >= deadline) {
            errno = EAGAIN;
            return -1;
        }
        // The peer may have been woken on this processor: give it the processor rather than
        // hold it while waiting for what it sends.
        sched_yield();
    }
}
