#pragma once

#include "util/Value.h"

#include <optional>
#include <string>

class LastLogRing;

// The page's own exceptions ("handleJavascriptException"): the description the page hands over
// is dumped into the log and raised as a native failure, so it takes the path of every other.

// The message, the first text of: exceptionObject.message, contextDescription, errorMessage,
// exceptionObject itself. None when there is none.
std::optional<std::string> scriptExceptionMessage(const Value& description);

// The description cut to what a report can carry: texts longer than maxTextBytes are cut (and
// say so), containers below maxDepth are left out, and after maxElements values in all the rest
// are left out. (Cycles are already cut when the page's object is converted.)
struct ScriptExceptionLimits {
    size_t maxTextBytes { 16 * 1024 };
    size_t maxElements { 2000 };
    size_t maxDepth { 64 };
};
Value boundedScriptException(const Value& description, ScriptExceptionLimits = {});

// Logs the description and raises "JSException: <message>" with its dump as "JSExceptionInfo".
// The last-lines ring takes no lines meanwhile.
[[noreturn]] void handleJavascriptException(const Value& description, LastLogRing&);
