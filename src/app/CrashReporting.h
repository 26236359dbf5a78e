#pragma once

#include <functional>
#include <memory>
#include <string>

class CrashReporter;
class ExceptionHook;

// The host's crash reporting, set up by the startup sequence once debug mode is decided: the
// crash-report client with the build's settings, the fatal-signal recorder and, when error
// reporting is on, the exception hook with its alert. Lives for the rest of the process.
class CrashReporting {
public:
    // Runs script in the page's main frame (on the main thread).
    using PageScriptRunner = std::function<void(const std::string& code, const std::string& description)>;

    // Returns the title of the developer menu's information item. Each report the service
    // accepted is shown to the bundled page's panel through `runScript`, if the page has one.
    static std::string start(bool reportingEnabled, const std::string& appVersion, PageScriptRunner runScript);

    // A native failure that the page agent raised in the web process, seen by the hook as one
    // of the host's own.
    static void nativeFailureInPage(const std::string& name, const std::string& reason);
};
