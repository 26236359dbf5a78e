#pragma once

#include <string>
#include <vector>

// What the host tells the log before its first line; the header lines show it.
struct LogConfig {
    std::vector<std::string> arguments; // the command line, program first
    std::string bundlePath; // "Running from: %@"
    std::string bundleVersion; // "App bundle version: %@"
    std::string processName; // empty: the program name GLib knows
    std::string logFilePath; // empty: defaultLogFilePath()
};
