/*
 * Turns the exception in flight into one line of text and hands it to a process-wide reporter,
 * standard error until another is set. Both reportBoundaryFailure() overloads and the terminate
 * handler go through describeCurrent(), which rethrows to learn the type and so must run while an
 * exception is being handled.
 */
#include "util/Boundary.h"

#include "util/NativeException.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void reportToStandardError(const char* place, const char* what) noexcept
{
    fprintf(stderr, "%s failed: %s\n", place, what);
}

std::atomic<BoundaryReporter> s_reporter { reportToStandardError };

// A description of the exception in flight that itself cannot throw out of here.
void describeCurrent(const char* place, BoundaryReporter reporter) noexcept
{
    try {
        throw;
    } catch (const NativeException& exception) {
        std::string text;
        // Building the text allocates; an exception leaving this noexcept function would end the
        // process, so a fixed text is reported instead.
        try {
            text = "native failure " + exception.name() + ": " + exception.reason();
        } catch (...) {
            reporter(place, "native failure (no memory to describe it)");
            return;
        }
        reporter(place, text.c_str());
    } catch (const std::exception& exception) {
        reporter(place, exception.what());
    } catch (...) {
        reporter(place, "an exception of unknown type");
    }
}

void onTerminate() noexcept
{
    // Without an exception the bare throw in describeCurrent() would call terminate again.
    if (std::current_exception())
        describeCurrent("the process", s_reporter.load());
    else
        s_reporter.load()("the process", "terminate called without an exception");
    std::abort();
}

} // namespace

void setBoundaryReporter(BoundaryReporter reporter)
{
    s_reporter = reporter ? reporter : reportToStandardError;
}

void reportBoundaryFailure(const char* place) noexcept
{
    describeCurrent(place, s_reporter.load());
}

void reportBoundaryFailure(const char* place, BoundaryReporter reporter) noexcept
{
    describeCurrent(place, reporter ? reporter : s_reporter.load());
}

void reportTerminationThroughBoundary()
{
    std::set_terminate(onTerminate);
}
