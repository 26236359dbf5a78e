#include "app/Relaunch.h"

#include "log/Log.h"
#include "util/GUniquePtr.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <glib.h>
#include <unistd.h>

std::vector<std::string> Relaunch::arguments(const std::string& executablePath, float delaySeconds, pid_t pid)
{
    char delay[32];
    std::snprintf(delay, sizeof delay, "%f", static_cast<double>(delaySeconds));
    return { executablePath, waitFlag, std::to_string(pid), delay };
}

bool Relaunch::start(const std::string& executablePath, float delaySeconds)
{
    auto argumentList = arguments(executablePath, delaySeconds, getpid());
    std::vector<char*> argv;
    argv.reserve(argumentList.size() + 1);
    for (auto& argument : argumentList)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    GUniquePtr<GError> error;
    GPid child = 0;
    // Not reaped here: the child outlives this process, and its parent's end is its signal.
    if (!g_spawn_async(
            nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &child, &GOutPtr(error))) {
        Log::msgFormat("Could not start the host again: %@", error->message);
        return false;
    }
    Log::msgFormat(
        "Relaunch: started %@ (process %@), which waits for this one to end.", executablePath, std::to_string(child));
    return true;
}

void Relaunch::waitBeforeStarting(pid_t pid, double delaySeconds)
{
    if (delaySeconds > 0 && delaySeconds < 3600)
        g_usleep(static_cast<gulong>(delaySeconds * G_USEC_PER_SEC));
    // While the old host is our parent, its end shows as a new parent (even before anyone
    // reaps it); otherwise the process is gone when it can no longer be signalled.
    auto oldHostRuns = [pid] {
        if (pid <= 1)
            return false;
        if (getppid() == pid)
            return true;
        return kill(pid, 0) == 0 || errno == EPERM;
    };
    while (oldHostRuns())
        g_usleep(100 * 1000);
}
