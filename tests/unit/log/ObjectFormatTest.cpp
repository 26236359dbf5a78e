/*
 * Checks objectFormat, which formats in the manner of printf but takes its arguments as a braced
 * list of typed values. A conversion that doesn't fit its argument therefore still has a defined
 * result. The rows of the tables are formatted while the tables are built, and the loops then
 * compare the stored texts.
 */
#include "util/ObjectFormat.h"

#include <gtest/gtest.h>

namespace {

// Holds a finished result, so the format is kept only to name the row in a failure message.
struct Case {
    const char* format;
    std::string actual;
    std::string expected;
};

// The expected text comes first here but last in Case. A row without arguments leaves the braces
// empty and so passes an empty list.
#define FORMAT_CASE(expected, format, ...)                                                                             \
    Case                                                                                                               \
    {                                                                                                                  \
        format, objectFormat(format, { __VA_ARGS__ }), expected                                                        \
    }

TEST(ObjectFormatTest, Conversions)
{
    // Length modifiers set the width a number is cut to: %hhd keeps the low 8 bits of 300, which
    // gives 300 - 256 = 44, and -1 becomes 8 hex digits with %x but 16 with %lx. A star takes its
    // number from the list before the value does, and a negative one such as -4 means left-aligned
    // in 4 columns.
    const Case cases[] = {
        FORMAT_CASE("plain text", "plain text"),
        FORMAT_CASE("42", "%d", 42),
        FORMAT_CASE("-7", "%i", -7),
        FORMAT_CASE("   42", "%5d", 42),
        FORMAT_CASE("42   |", "%-5d|", 42),
        FORMAT_CASE("-0042", "%05d", -42),
        FORMAT_CASE("+5", "%+d", 5),
        FORMAT_CASE("ff FF 0xff 10", "%x %X %#x %o", 255, 255, 255, 8),
        FORMAT_CASE("ffffffff", "%x", -1),
        FORMAT_CASE("ffffffffffffffff", "%lx", -1L),
        FORMAT_CASE("4000000000", "%lu", 4000000000UL),
        FORMAT_CASE("7", "%zu", static_cast<size_t>(7)),
        FORMAT_CASE("-9000000000", "%lld", -9000000000LL),
        FORMAT_CASE("44", "%hhd", 300),
        FORMAT_CASE("003", "%03lu", 3UL),
        FORMAT_CASE("3.14", "%.2f", 3.14159),
        FORMAT_CASE("   2.500", "%8.3f", 2.5),
        FORMAT_CASE("1.500000e+03", "%e", 1500.0),
        FORMAT_CASE("0.0001", "%g", 0.0001),
        FORMAT_CASE("2", "%d", 2.9), // a double given to an integer conversion
        FORMAT_CASE("2.000000", "%f", 2), // an integer given to a floating conversion
        FORMAT_CASE("text", "%@", "text"),
        FORMAT_CASE("42 0.5", "%@ %@", 42, 0.5),
        FORMAT_CASE("<null>", "%@", Value::null()),
        FORMAT_CASE("{\n    \"a\" = 1;\n}", "%@", Value(Value::Dictionary { { "a", Value(1) } })),
        FORMAT_CASE("(\n    x,\n    y\n)", "%@", Value(Value::Array { Value("x"), Value("y") })),
        FORMAT_CASE("abc", "%s", std::string("abc")),
        FORMAT_CASE("  abc|", "%5s|", "abc"),
        FORMAT_CASE("abc  |", "%-5s|", "abc"),
        FORMAT_CASE("ab", "%.2s", "abc"),
        FORMAT_CASE("\xC3\xA9", "%.1s", "\xC3\xA9!"), // precision counts characters, never cuts one
        FORMAT_CASE("  \xC3\xA9", "%3@", "\xC3\xA9"),
        FORMAT_CASE("(null)", "%s", static_cast<const char*>(nullptr)),
        FORMAT_CASE("text", "%d", "text"), // a text given to a number conversion stays readable
        FORMAT_CASE("100% sure", "100%% sure"),
        FORMAT_CASE("A \xE2\x82\xAC", "%c %c", 65, 0x20AC),
        FORMAT_CASE("   42", "%*d", 5, 42),
        FORMAT_CASE("7   |", "%*d|", -4, 7),
        FORMAT_CASE("7   |", "%-*d|", 4, 7),
        FORMAT_CASE("3.14", "%.*f", 2, 3.14159),
        FORMAT_CASE("2", "%n%d", 1, 2), // %n takes its argument and writes nothing
        FORMAT_CASE("%y", "%y", 1),
        FORMAT_CASE("abc%", "abc%"),
        FORMAT_CASE("abc%5", "abc%5"),
        FORMAT_CASE("%l", "%l", 1L),
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << "format: " << c.format;
}

TEST(ObjectFormatTest, MissingArgumentsWriteNothing)
{
    // A missing argument leaves the literal text around it in place. In "%.*f" the single 2 is
    // used up as the precision, so no value is left to print.
    const Case cases[] = {
        FORMAT_CASE(" and ", "%d and %@"),
        FORMAT_CASE("1 ", "%d %d", 1),
        FORMAT_CASE("", "%*d"),
        FORMAT_CASE("", "%.*f", 2),
        FORMAT_CASE("x=", "x=%@"),
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << "format: " << c.format;
}

TEST(ObjectFormatTest, ExtraArgumentsAreIgnored)
{
    EXPECT_EQ(objectFormat("%d", { 1, 2, "three" }), "1");
}

TEST(ObjectFormatTest, AbsurdWidthIsCapped)
{
    // The width is too large for 32 bits, so it must be capped and not wrap around. The size
    // counts the padding and the digit together.
    EXPECT_EQ(objectFormat("%999999999999d", { 1 }).size(), 65535u);
    // A precision is only an upper limit for text, so a huge one leaves the three characters as
    // they are.
    EXPECT_EQ(objectFormat("%.999999999999s", { "abc" }), "abc");
}

} // namespace
