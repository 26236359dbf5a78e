#pragma once

#include <string_view>

// The console sink: one line on standard error per item, after a local time and
// "process[pid]" prefix, written with one system call so lines of threads never mix.
void writeToConsole(std::string_view processName, int processId, std::string_view item);
