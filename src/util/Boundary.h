#pragma once

#include <exception>
#include <type_traits>
#include <utility>

// Callbacks that C code calls (GLib sources, GTK and WebKit signals, libcurl, JavaScriptCore)
// run their bodies through atBoundary(): nothing may unwind through C frames. Whatever the body
// throws is reported once, naming the place, and the callback answers the fallback that leaves
// its caller in a defined state (a source removed or kept, a signal handled or not).

// Where boundary failures are reported: the host's log in the host, the page log in the agent.
// Until one is set they go to standard error. The exception hook of crash reporting hangs here.
using BoundaryReporter = void (*)(const char* place, const char* what) noexcept;
void setBoundaryReporter(BoundaryReporter);

// Reports the exception in flight (call it from a catch block), through the reporter set or
// through the one given (null: the one set).
void reportBoundaryFailure(const char* place) noexcept;
void reportBoundaryFailure(const char* place, BoundaryReporter) noexcept;

// atBoundary (below) with the report sent through a reporter of the caller's choice (null: the
// process's).
template <typename Body> void atBoundaryReportingTo(BoundaryReporter reporter, const char* place, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        reportBoundaryFailure(place, reporter);
    }
}

template <typename Body, typename Result>
Result atBoundaryReportingTo(BoundaryReporter reporter, const char* place, Body&& body, Result fallback) noexcept
{
    static_assert(std::is_nothrow_move_constructible_v<Result>);
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        reportBoundaryFailure(place, reporter);
    }
    return fallback;
}

template <typename Body> void atBoundary(const char* place, Body&& body) noexcept
{
    atBoundaryReportingTo(nullptr, place, std::forward<Body>(body));
}

template <typename Body, typename Result> Result atBoundary(const char* place, Body&& body, Result fallback) noexcept
{
    return atBoundaryReportingTo(nullptr, place, std::forward<Body>(body), std::move(fallback));
}

// Installs a terminate handler that reports the escaping exception (or that there was none)
// through the reporter before the process ends.
void reportTerminationThroughBoundary();
