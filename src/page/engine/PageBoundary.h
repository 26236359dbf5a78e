#pragma once

#include "page/engine/PageLog.h"
#include "util/Boundary.h"

#include <utility>

// The agent's own callbacks from C (GLib sources, JavaScriptCore functions) keep the host's rules
// (see atBoundary): nothing unwinds through C frames, a failure is reported once with its place,
// and the callback answers its fallback. The report always goes to the page log, whichever
// reporter the process has, so the engine behaves the same in a plain test process as in the
// web process.

template <typename Body> void atPageBoundary(const char* place, Body&& body) noexcept
{
    atBoundaryReportingTo(writeBoundaryFailureToPageLog, place, std::forward<Body>(body));
}

template <typename Body, typename Result>
Result atPageBoundary(const char* place, Body&& body, Result fallback) noexcept
{
    return atBoundaryReportingTo(writeBoundaryFailureToPageLog, place, std::forward<Body>(body), std::move(fallback));
}
