#pragma once

#include <functional>
#include <string>

// The page agent's log. The agent forwards it to the host's log once connected; until a sink is
// set (and in tests) lines go to standard error.
using PageLogSink = std::function<void(std::string line)>;

// Thread-safe. An empty sink restores the default.
void setPageLogSink(PageLogSink);
void pageLog(std::string text);

// One line "<place> failed: <what>" in the page log, for failures caught at C boundaries.
void writeBoundaryFailureToPageLog(const char* place, const char* what) noexcept;

// Sends what a C callback of the agent throws (see atBoundary), and an exception that would end
// the web process, to the page log, as the host sends its own to its log.
void reportBoundaryFailuresToPageLog();
