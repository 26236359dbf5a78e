/*
 * Sends page log lines to a replaceable sink, or to standard error while none is set. One mutex
 * guards the sink and is held only to copy or replace it.
 */
#include "page/engine/PageLog.h"

#include "util/Boundary.h"

#include <cstdio>
#include <glib.h>
#include <mutex>

namespace {

std::mutex s_sinkLock;

PageLogSink& sink()
{
    // Built on first use, so a line logged during static initialization still finds a constructed
    // sink.
    static PageLogSink s_sink;
    return s_sink;
}

} // namespace

void writeBoundaryFailureToPageLog(const char* place, const char* what) noexcept
{
    try {
        // Building the line or running the sink can throw, and nothing may leave a noexcept
        // function.
        pageLog(std::string(place) + " failed: " + what);
    } catch (...) {
        fprintf(stderr, "%s failed: %s\n", place, what);
    }
}

void setPageLogSink(PageLogSink newSink)
{
    std::lock_guard lock(s_sinkLock);
    sink() = std::move(newSink);
}

void pageLog(std::string text)
{
    PageLogSink current;
    {
        std::lock_guard lock(s_sinkLock);
        current = sink();
    }
    // Called outside the lock, so a sink may log or replace itself.
    if (current) {
        current(std::move(text));
        return;
    }
    g_printerr("%s\n", text.c_str());
}

void reportBoundaryFailuresToPageLog()
{
    setBoundaryReporter(writeBoundaryFailureToPageLog);
    reportTerminationThroughBoundary();
}
