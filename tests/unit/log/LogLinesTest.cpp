/*
 * Checks the text steps between a message and its sinks: splitting it into lines, indenting them,
 * and joining time, thread, indentation and text in the form each sink uses.
 */
#include "log/LogLines.h"

#include <gtest/gtest.h>

namespace {

TEST(LogLinesTest, SplitsAtEveryLineBreak)
{
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // There is one piece more than there are breaks, so empty text gives one empty piece, and
    // \r\n, counted as two breaks, leaves an empty piece between. Some literals are cut in two
    // because a hex escape would swallow a following b or c as another digit. The text with a zero
    // byte passes its length, 10, or it would end at "nul".
    const Case cases[] = {
        { "", { "" } },
        { "one", { "one" } },
        { "a\r\nb", { "a", "", "b" } },
        { "ends\n", { "ends", "" } },
        { "\n", { "", "" } },
        { "a\rb\vc\fd\ne", { "a", "b", "c", "d", "e" } },
        { "a\xC2\x85"
          "b",
            { "a", "b" } }, // U+0085
        { "a\xE2\x80\xA8"
          "b\xE2\x80\xA9"
          "c",
            { "a", "b", "c" } }, // U+2028, U+2029
        { "\xC3\xA9t\xC3\xA9\n\xE2\x82\xAC", { "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC" } }, // other characters stay whole
        { "\xE2\x80\xAA", { "\xE2\x80\xAA" } }, // U+202A is not a break
        { "tail\xE2\x80", { "tail\xE2\x80" } }, // cut-off sequence at the end
        { std::string("nul\0inside", 10), { std::string("nul\0inside", 10) } },
    };
    for (const auto& c : cases) {
        auto pieces = splitLogText(c.text);
        std::vector<std::string> actual(pieces.begin(), pieces.end());
        EXPECT_EQ(actual, c.pieces) << "text: " << c.text;
    }
}

TEST(LogLinesTest, Indentation)
{
    // Two spaces per level; a negative level counts as none.
    EXPECT_EQ(logIndentation(0), "");
    EXPECT_EQ(logIndentation(1), "  ");
    EXPECT_EQ(logIndentation(2), "    ");
    EXPECT_EQ(logIndentation(-3), "");
}

TEST(LogLinesTest, SinkFormats)
{
    const LogLineParts parts { "2024-03-05 14:07:09", "000", "  ", "Page loaded" };
    struct Case {
        const char* sink;
        std::string actual;
        std::string expected;
    };
    // The file form writes the process id in uppercase hexadecimal: 500 = 1 * 256 + 15 * 16 + 4
    // gives 1F4. The window form is the hook form plus \r\n, and empty text leaves the blank after
    // the thread name.
    const Case cases[] = {
        { "hook", hookLogLine(parts), "2024-03-05 14:07:09 t:000:   Page loaded" },
        { "console", consoleLogLine(parts), "  Page loaded" },
        { "window", windowLogLine(parts), "2024-03-05 14:07:09 t:000:   Page loaded\r\n" },
        { "file", fileLogLine(parts, 500), "2024-03-05 14:07:09 p1F4 t000   Page loaded\r\n" },
        { "file pid 255", fileLogLine(parts, 255), "2024-03-05 14:07:09 pFF t000   Page loaded\r\n" },
        { "file pid 1", fileLogLine(parts, 1), "2024-03-05 14:07:09 p1 t000   Page loaded\r\n" },
        { "file empty text", fileLogLine({ "T", "012", "", "" }, 16), "T p10 t012 \r\n" },
        { "window empty text", windowLogLine({ "T", "1234", "", "" }), "T t:1234: \r\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.sink;
}

} // namespace
