/*
 * Cuts message text into pieces at line breaks and formats a piece for each sink. The pieces and
 * the fields of LogLineParts are views, so the strings behind them must outlive their use; the
 * line functions copy them into a new string through join().
 */
#include "log/LogLines.h"

#include <cstdio>

std::vector<std::string_view> splitLogText(std::string_view text)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Stays 0 for ordinary bytes, and for a 0xC2 or 0xE2 that begins some other character.
        size_t breakLength = 0;
        if (byte >= 0x0A && byte <= 0x0D)
            breakLength = 1;
        else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            breakLength = 2; // U+0085
        else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
            && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            breakLength = 3; // U+2028, U+2029
        if (!breakLength) {
            ++i;
            continue;
        }
        pieces.push_back(text.substr(start, i - start));
        // For "a\r\nb", the CR at 1 yields "a", the LF at 2 yields an empty piece, and the rest
        // yields "b".
        i += breakLength;
        start = i;
    }
    // After a trailing break, start equals text.size(), which substr accepts.
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string logIndentation(int level)
{
    // The test also guards the cast, which would turn a negative level into a huge length.
    return level > 0 ? std::string(static_cast<size_t>(level) * 2, ' ') : std::string();
}

namespace {

std::string join(std::initializer_list<std::string_view> parts)
{
    size_t size = 0;
    for (auto part : parts)
        size += part.size();
    std::string line;
    line.reserve(size);
    for (auto part : parts)
        line += part;
    return line;
}

} // namespace

std::string hookLogLine(const LogLineParts& p)
{
    return join({ p.timestamp, " t:", p.threadName, ": ", p.indentation, p.text });
}

std::string consoleLogLine(const LogLineParts& p)
{
    return join({ p.indentation, p.text });
}

std::string windowLogLine(const LogLineParts& p)
{
    return join({ p.timestamp, " t:", p.threadName, ": ", p.indentation, p.text, "\r\n" });
}

std::string fileLogLine(const LogLineParts& p, int processId)
{
    char pid[24];
    // Process 43981 shows as "ABCD".
    std::snprintf(pid, sizeof pid, "%X", static_cast<unsigned>(processId));
    return join({ p.timestamp, " p", pid, " t", p.threadName, " ", p.indentation, p.text, "\r\n" });
}
