#pragma once

#include <chrono>

// Waits a little for a socket to become readable without going to sleep: a peer that answers
// within microseconds is heard at once, instead of after the sleep and the wake-up that
// blocking costs (on a virtual machine, waking a thread whose processor has halted costs as
// much as the exchange itself). On a single processor there is no one to answer while we
// spin, so it returns false at once and the caller blocks as usual.
// True when there is input (or the peer has hung up) before the time is out.
bool waitBrieflyForInput(int fd, std::chrono::microseconds);
