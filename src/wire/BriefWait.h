#pragma once

#include <chrono>
#include <cstddef>
#include <sys/types.h>

// Reads a socket without blocking, waiting a little for input without going to sleep: a peer
// that answers within microseconds is heard at once, instead of after the sleep and the
// wake-up that blocking costs (on a virtual machine, waking a thread whose processor has
// halted costs as much as the exchange itself). The read itself is the test for input, so a
// peer that has answered costs one system call, not a poll and then a read. On a single
// processor there is no one to answer while we spin, so it reads once and returns.
// recv()'s result: the bytes read, 0 at the end of the stream, or -1 with errno (EAGAIN when
// nothing came in time).
ssize_t receiveBriefly(int fd, void* buffer, size_t size, std::chrono::microseconds);
