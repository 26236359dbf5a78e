#pragma once

#include "crash/CrashReporter.h"
#include "util/NativeException.h"

#include <atomic>
#include <functional>
#include <string>

class LastLogRing;

// Sees every native failure when it is raised, in the raising thread. The first one of the run
// (other than the accessibility toolkit's) is logged, reported with the application's lifetime
// and the last log lines, and the user is asked whether to go on or to exit; every later one
// only writes one line. It never stops the failure on its way.
class ExceptionHook {
public:
    struct Environment {
        std::function<double()> now; // seconds since 1970
        double launched { 0 };
        // "launched:…, now:…, uptime:…"
        std::function<std::string(double launched, double now)> lifetimeText;
        std::function<void(const CrashReporter::Failure&)> notify;
        // The alert; true when the user chose to exit. Called in the raising thread: the host's
        // alert shows on the main thread and makes another raising thread wait.
        std::function<bool()> askWhetherToExit;
        std::function<void(int status)> exitProcess;
    };

    static constexpr const char* accessibilityExceptionName = "NSAccessibilityException";
    static constexpr const char* repeatedLine
        = "***** Avoiding repeated endpoint exception handling in px_handleExceptionNew";

    ExceptionHook(LastLogRing&, Environment);

    // Returns false: the failure continues as it would have.
    bool handle(const NativeException&) noexcept;
    bool hasEnteredExceptionHandler() const { return m_entered.load(); }

    // Makes this hook the one raiseNativeException() calls (nullptr: none).
    static void install(ExceptionHook*);

private:
    void handleFirst(const NativeException&);

    LastLogRing& m_ring;
    Environment m_environment;
    std::atomic<bool> m_entered { false }; // set by the first failure handled; never cleared
};
