/*
 * Turns the first native failure of the run into a full report and a question to the user. The
 * static entry function finds the installed hook through an atomic pointer and calls handle(),
 * which filters and counts, then handleFirst(), which gathers the stack, lifetime and log lines
 * before notifying. Unset callbacks in the environment are skipped.
 */
#include "crash/ExceptionHook.h"

#include "crash/StackTrace.h"
#include "log/DiagnosticDumps.h"
#include "log/LastLogRing.h"
#include "log/Log.h"
#include "log/ScopedLogMessage.h"

namespace {

std::atomic<ExceptionHook*> s_installed { nullptr };

void onNativeException(const NativeException& exception)
{
    if (auto* hook = s_installed.load())
        hook->handle(exception);
}

} // namespace

ExceptionHook::ExceptionHook(LastLogRing& ring, Environment environment)
    : m_ring(ring)
    , m_environment(std::move(environment))
{
}

// The hook is not owned: it must outlive its installation.
void ExceptionHook::install(ExceptionHook* hook)
{
    s_installed = hook;
    setNativeExceptionHook(hook ? onNativeException : nullptr);
}

bool ExceptionHook::handle(const NativeException& exception) noexcept
{
    try {
        // Tested before the flag is set; otherwise an accessibility failure would use up the
        // single full report.
        if (exception.name() == accessibilityExceptionName)
            return false;
        // The exchange lets one thread through when several raise together, and also stops a
        // failure raised inside handleFirst() from recursing.
        if (m_entered.exchange(true)) {
            Log::msg(repeatedLine);
            return false;
        }
        handleFirst(exception);
    } catch (...) {
        // The failure goes its way whatever happened to its report.
        Log::msg("The exception hook could not report a native failure");
    }
    return false;
}

void ExceptionHook::handleFirst(const NativeException& exception)
{
    // The frames of the raising code: this one and the raising helper are left out.
    auto stack = captureStackAddresses(2);

    // Suspended before the first line logged here, so that the snapshot below holds what led up to
    // the failure and not this handler's own output.
    ScopedIncrementer suspension(m_ring.suspensions());
    auto scope = ScopedLogMessage::newWithMsg("px_handleExceptionNew");

    double now = m_environment.now ? m_environment.now() : 0;
    Value::Dictionary information = exception.userInfo();
    if (m_environment.lifetimeText)
        information.set("__PD_AppLifetime", Value(m_environment.lifetimeText(m_environment.launched, now)));
    Value::Array lastLog;
    for (auto& line : m_ring.snapshot())
        lastLog.emplace_back(std::move(line));
    information.set("__PD_LastLog", Value(std::move(lastLog)));

    // An exception's dump is its description, the reason.
    Log::msgFormat("%@", dumpObject(Value(exception.reason())));

    if (m_environment.notify) {
        CrashReporter::Failure failure;
        failure.name = exception.name();
        failure.reason = exception.reason();
        // Moved from here on, so entries must be added above.
        failure.information = std::move(information);
        failure.severity = "error";
        failure.unhandled = false;
        failure.stackAddresses = std::move(stack);
        m_environment.notify(failure);
    }

    if (m_environment.askWhetherToExit && m_environment.askWhetherToExit()) {
        if (m_environment.exitProcess)
            m_environment.exitProcess(1);
    }
}
