/*
 * Registers a reporter that writes and flushes each failure to the log; if logging throws, the
 * text goes to plain standard error instead.
 */
#include "log/LogBoundary.h"

#include "log/Log.h"
#include "util/Boundary.h"

#include <cstdio>

namespace {

void reportToLog(const char* place, const char* what) noexcept
{
    try {
        Log::msgFormat("%s failed: %s", place, what);
        Log::flush();
    } catch (...) {
        fprintf(stderr, "%s failed: %s\n", place, what);
    }
}

} // namespace

void reportBoundaryFailuresToLog()
{
    setBoundaryReporter(reportToLog);
    reportTerminationThroughBoundary();
}
