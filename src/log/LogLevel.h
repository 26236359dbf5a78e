#pragma once

#include <cstdint>

// The level filter of the page's "logMessage": bit 4 always writes, bit 2 only in debug mode,
// anything else never reaches the sinks.
bool shouldLogMessageOfLevel(int32_t level, bool debugMode);
