#pragma once

#include <cstdint>
#include <string>

// A line the page hands the host's log ("logMessage"), at the page's level: written when the
// level passes the filter for the debug mode, otherwise kept out of the log but still among the
// last lines a crash report shows.
void logPageLine(const std::string& line, int32_t level, bool debugMode);
