#include "wire/BriefWait.h"

#include <poll.h>
#include <sched.h>

namespace {

bool hasSeveralProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

} // namespace

bool waitBrieflyForInput(int fd, std::chrono::microseconds duration)
{
    static const bool severalProcessors = hasSeveralProcessors();
    if (!severalProcessors)
        return false;
    auto deadline = std::chrono::steady_clock::now() + duration;
    do {
        pollfd readable { fd, POLLIN, 0 };
        if (::poll(&readable, 1, 0) > 0)
            return true;
        // The peer may have been woken on this processor: give it the processor rather than
        // hold it while waiting for what it sends.
        sched_yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}
