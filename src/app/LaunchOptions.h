#pragma once

#include <optional>
#include <string>
#include <vector>

// The modifier keys held at launch, and the flags that stand in for them in launchers:
// --debug counts as Alt held, --inspector as Alt and Shift held.
struct LaunchModifiers {
    bool alt { false };
    bool shift { false };
};

// Set when a relaunch started this process: wait the delay, then until that process has ended.
struct RelaunchWait {
    int pid { 0 };
    double delaySeconds { 0 };
};

struct LaunchOptions {
    LaunchModifiers flags;
    std::optional<RelaunchWait> relaunchAfter;
    std::vector<std::string> remainingArguments; // what the application framework gets
    std::vector<std::string> unknownFlags;
};

LaunchOptions parseLaunchOptions(int argc, char** argv);
LaunchModifiers combine(LaunchModifiers held, LaunchModifiers flags);

// Reads the keyboard's modifier state now (needs an open display; none held without one).
LaunchModifiers readHeldModifiers();
