#pragma once

#include "util/Boundary.h"

#include <type_traits>
#include <utility>

// The agent's own callbacks from C (GLib sources, JavaScriptCore functions) keep the host's rules
// (see atBoundary): nothing unwinds through C frames, a failure is reported once with its place,
// and the callback answers its fallback. The report always goes to the page log, whichever
// reporter the process has, so the engine behaves the same in a plain test process as in the
// web process.

// Reports the exception in flight to the page log (call it from a catch block).
void reportPageBoundaryFailure(const char* place) noexcept;

template <typename Body> void atPageBoundary(const char* place, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        reportPageBoundaryFailure(place);
    }
}

template <typename Body, typename Result>
Result atPageBoundary(const char* place, Body&& body, Result fallback) noexcept
{
    static_assert(std::is_nothrow_move_constructible_v<Result>);
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        reportPageBoundaryFailure(place);
    }
    return fallback;
}
