#pragma once

#include <memory>
#include <string>

class CrashReporter;
class ExceptionHook;

// The host's crash reporting, set up by the startup sequence once debug mode is decided: the
// crash-report client with the build's settings, the fatal-signal recorder and, when error
// reporting is on, the exception hook with its alert. Lives for the rest of the process.
class CrashReporting {
public:
    // Returns the title of the developer menu's information item.
    static std::string start(bool reportingEnabled, const std::string& appVersion);

    // A native failure that the page agent raised in the web process, seen by the hook as one
    // of the host's own.
    static void nativeFailureInPage(const std::string& name, const std::string& reason);
};
