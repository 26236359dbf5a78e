#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starting the host again after this process has quit. The new process is the executable
// installed where this one started from (Bundle::executablePath: after an in-place upgrade, the
// new version), started directly (no shell reads the path), told to wait first: the application
// is single instance, so a second process that started while this one still waits for the page
// would hand over to it and end.
class Relaunch {
public:
    static constexpr const char* waitFlag = "--relaunch-after";

    // The new process's arguments: the path as one argument, the delay written as 1.000000.
    static std::vector<std::string> arguments(const std::string& executablePath, float delaySeconds, pid_t pid);
    // Starts it without waiting for it; false (logged) when it could not be started.
    static bool start(const std::string& executablePath, float delaySeconds);

    // In the new process: waits the delay, then until process `pid` has ended.
    static void waitBeforeStarting(pid_t pid, double delaySeconds);
};
