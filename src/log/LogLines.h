#pragma once

#include <string>
#include <string_view>
#include <vector>

// The pieces of one log message and the line each sink receives for a piece.

// Splits UTF-8 text at every line break (LF, CR, VT, FF, U+0085, U+2028, U+2029). Each break
// splits on its own: CR LF leaves an empty piece between, a trailing break leaves an empty last
// piece, and empty text is one empty piece.
std::vector<std::string_view> splitLogText(std::string_view text);

// Two spaces per level; nothing for a level of zero or less.
std::string logIndentation(int level);

struct LogLineParts {
    std::string_view timestamp;
    std::string_view threadName;
    std::string_view indentation;
    std::string_view text;
};

std::string hookLogLine(const LogLineParts&); // "%@ t:%@: %@%@"
std::string consoleLogLine(const LogLineParts&); // "%@%@"
std::string windowLogLine(const LogLineParts&); // "%@ t:%@: %@%@\r\n"
std::string fileLogLine(const LogLineParts&, int processId); // "%@ p%X t%@ %@%@\r\n"
