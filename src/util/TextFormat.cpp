/*
 * Fills numbered placeholders in one pass, appending literal stretches and arguments to the
 * result. The first malformed placeholder ends the work with an error that gives its offset.
 */
#include "util/TextFormat.h"

#include <string>

namespace {

// Builds a fresh result, so text already filled in is dropped and `text` stays empty.
StringFormatResult malformed(size_t position, std::string_view problem)
{
    StringFormatResult result;
    result.error = "Malformed placeholder at offset " + std::to_string(position) + ": ";
    result.error += problem;
    return result;
}

} // namespace

StringFormatResult pxStringFormat(std::string_view format, const std::vector<std::string>& arguments)
{
    size_t capacity = format.size();
    for (const auto& argument : arguments)
        capacity += argument.size();

    StringFormatResult result;
    std::string& out = result.text;
    out.reserve(capacity);

    const size_t n = format.size();
    size_t p = 0;
    while (true) {
        size_t q = format.find('{', p);
        if (q == std::string_view::npos)
            q = n;
        out.append(format.substr(p, q - p));
        // A "{" as the last character produces nothing.
        if (q == n || q + 1 == n)
            break;

        if (format[q + 1] == '{') {
            out += '{';
            // Only the opening brace is doubled; a "}" outside a placeholder is plain text, so
            // "{{0}}" gives "{0}}".
            p = q + 2;
            if (p >= n)
                break;
            continue;
        }

        size_t close = format.find('}', q + 1);
        if (close == std::string_view::npos)
            return malformed(q, "no closing \"}\"");
        // Stays 0 for "{}", which has no digits to read.
        size_t index = 0;
        bool overflowed = false;
        for (size_t i = q + 1; i < close; ++i) {
            char c = format[i];
            if (c < '0' || c > '9')
                return malformed(q,
                    "\"" + std::string(format.substr(q, close - q + 1)) + "\" holds a character that is not a digit");
            // Any index past the list is an error, so stop growing once it is out of range.
            if (!overflowed) {
                index = index * 10 + static_cast<size_t>(c - '0');
                // With three arguments, "{12}" overflows at its second digit. "{3}" does not, as 3
                // is not greater than 3, and is caught by the comparison after the loop.
                overflowed = index > arguments.size();
            }
        }
        if (overflowed || index >= arguments.size()) {
            return malformed(q,
                "\"" + std::string(format.substr(q, close - q + 1)) + "\" names argument beyond the "
                    + std::to_string(arguments.size()) + " given");
        }
        out.append(arguments[index]);
        p = close + 1;
        if (p >= n)
            break;
    }
    return result;
}
