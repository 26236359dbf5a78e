#pragma once

#include "util/Value.h"

#include <cstdint>
#include <string>

class LastLogRing;

// Writes each outgoing report into the log before it is stored: a count line, an outline of
// its events and exceptions, then the whole report; returns the report unchanged. Hooks never
// overlap (one process-wide lock), and the last-lines ring takes none of these lines.
Value beforeNotifyHook(const Value& report, LastLogRing&);

// The "stacktrace" value of a report as a table, one frame per line:
// "(", a header, "<indent>   0 frameAddress loadAddress symbolAddress file!method" per frame, ")".
std::string dumpStacktrace(const Value& frames, int32_t level);
