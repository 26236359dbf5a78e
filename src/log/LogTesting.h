#pragma once

#include <functional>
#include <string>

// For tests only: the log is process-wide, so tests put it back to its first state between
// cases and look at what the console sink receives.

// Forgets initialization, pending items, thread names, hook, presenter and configuration; the
// log runs again and the calling thread's indentation is 0.
void resetLogForTesting();

// Replaces the console sink (null: standard error again).
void setLogConsoleWriterForTesting(std::function<void(const std::string& item)>);

// The process identifier the lines show (0: the real one).
void setLogProcessIdForTesting(int);
