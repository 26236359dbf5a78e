#pragma once

#include <functional>
#include <string>

// The page agent's log. The agent forwards it to the host's log once connected; until a sink is
// set (and in tests) lines go to standard error.
using PageLogSink = std::function<void(std::string line)>;

// Thread-safe. An empty sink restores the default.
void setPageLogSink(PageLogSink);
void pageLog(std::string text);

// Sends what a C callback of the agent throws (see atBoundary) to the page log.
void reportBoundaryFailuresToPageLog();
