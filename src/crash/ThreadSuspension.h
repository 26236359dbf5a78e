#pragma once

#include <chrono>

// Holds every other thread of the process still while a report is stored, and lets them go on
// afterwards. Each thread is stopped by a signal whose handler waits on a flag, so a thread is
// only ever stopped where a signal can land. A stopped thread may hold any lock (the allocator's,
// the log's): between suspend() and resume() the caller may only make system calls on bytes it
// prepared beforehand. A thread that does not answer in time (it blocks the signal) runs on.
class ThreadSuspension {
public:
    // Sets up the signal's handler; done once at startup.
    static void install();

    // How many threads are stopped.
    static int suspendOthers(std::chrono::milliseconds timeout = std::chrono::milliseconds(250));
    static void resumeOthers();
};
