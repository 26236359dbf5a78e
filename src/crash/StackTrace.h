#pragma once

#include "util/Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Stack frames of a report: return addresses taken with libunwind where the failure happened,
// named (function, source file and line) with libdw only later, when the report is written.

struct StackFrame {
    uint64_t frameAddress { 0 };
    uint64_t loadAddress { 0 }; // where the frame's module is mapped; 0 when unknown
    uint64_t symbolAddress { 0 }; // start of the function; 0 when unknown
    std::string modulePath; // full path of the module
    std::string method; // demangled function name, or the address when there is no symbol
    std::string file;
    int line { 0 };
};

// The calling thread's return addresses, innermost first, leaving out `skip` frames of the caller.
std::vector<uint64_t> captureStackAddresses(int skip = 0, int maxFrames = 128);

// Names the addresses against the modules of a process's memory map (the text of
// /proc/<pid>/maps; the live process's own when empty). The innermost frame is looked up at its
// address, the others one byte before (a return address points past the call).
std::vector<StackFrame> nameStackFrames(const std::vector<uint64_t>& addresses, std::string_view mapsText = {});

// The frames as the report's "stacktrace": [{"frameAddress": "0x…", "machoLoadAddress",
// "symbolAddress", "machoFile", "method", "file", "lineNumber"}].
Value::Array stacktraceValue(const std::vector<StackFrame>&);

std::string hexAddress(uint64_t);
