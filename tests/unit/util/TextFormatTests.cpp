/*
 * Checks the formatter that puts arguments into numbered placeholders such as {0}. The result
 * holds either the filled text or an error, never a partial text beside an error. One table lists
 * templates that must fill and another lists malformed ones, and each runs through a single
 * parameterized test. The last test looks at the error message itself.
 */
#include "util/TextFormat.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

struct FormatCase {
    const char* name;
    std::string format;
    Strings arguments;
    std::string expected;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextFormatFills : public testing::TestWithParam<FormatCase> { };

TEST_P(TextFormatFills, GivesTheFilledText)
{
    const auto& c = GetParam();
    auto result = pxStringFormat(c.format, c.arguments);
    ASSERT_TRUE(result.succeeded()) << result.error;
    EXPECT_EQ(result.text, c.expected);
}

// Eleven entries, so index 10 exists and {10} has to be read as one number, not as {1} followed by
// a zero.
const Strings s_eleven = { "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10" };

// A doubled opening brace stands for one brace, read from the left: in "{{{0}" the first two give
// a brace and the rest is a placeholder, which makes "{x". Closing braces outside a placeholder
// are plain text. A single opening brace as the last character is dropped without an error.
// Arguments go in as they are, so braces inside them are not filled again.
INSTANTIATE_TEST_SUITE_P(Cases, TextFormatFills,
    testing::Values(
        FormatCase { "Sentence", "Hello {0}, you have {1} chats", { "Ann", "3" }, "Hello Ann, you have 3 chats" },
        FormatCase { "Reversed", "{1}{0}", { "a", "b" }, "ba" },
        FormatCase { "EmptyBracesAreZero", "<{}>", { "x", "y" }, "<x>" },
        FormatCase { "TwoDigitIndex", "{10}", s_eleven, "a10" },
        FormatCase { "LeadingZeros", "{01}", { "a", "b" }, "b" },
        FormatCase { "RepeatedIndex", "{0}-{0}", { "z" }, "z-z" },
        FormatCase { "DoubledBraceIsLiteral", "{{0}", { "x" }, "{0}" },
        FormatCase { "DoubledBraceAtEnd", "a{{", {}, "a{" },
        FormatCase { "DoubledBraceThenPlaceholder", "{{{0}", { "x" }, "{x" },
        FormatCase { "ClosingBracesAreText", "a}}b", {}, "a}}b" },
        FormatCase { "LoneBraceAtEndProducesNothing", "abc{", {}, "abc" }, FormatCase { "OnlyALoneBrace", "{", {}, "" },
        FormatCase { "EmptyTemplate", "", { "unused" }, "" },
        FormatCase { "NoPlaceholdersIgnoresArguments", "plain text", { "a", "b" }, "plain text" },
        FormatCase { "ArgumentIsNotExpanded", "[{0}]", { "{0}{1}{" }, "[{0}{1}{]" },
        FormatCase { "EmptyArgument", "a{0}b", { "" }, "ab" },
        FormatCase { "PlaceholderAtStartAndEnd", "{0} and {1}", { "x", "y" }, "x and y" },
        FormatCase { "NonASCIIAroundPlaceholders", "Grüße, {0}! — {1}", { "Zoë", "日本" }, "Grüße, Zoë! — 日本" }),
    [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
    const char* name;
    std::string format;
    Strings arguments;
};

void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextFormatRejects : public testing::TestWithParam<MalformedCase> { };

TEST_P(TextFormatRejects, ReportsAnErrorInsteadOfText)
{
    const auto& c = GetParam();
    auto result = pxStringFormat(c.format, c.arguments);
    EXPECT_FALSE(result.succeeded());
    EXPECT_NE(result.error.find("placeholder"), std::string::npos) << result.error;
    // The text must be empty even when the error comes late: in "{0}{9}" the first placeholder is
    // good, yet its "ok" may not appear.
    EXPECT_TRUE(result.text.empty()) << "partial text leaked: " << result.text;
}

// An index must be digits alone and less than the number of arguments, so {1} with one argument
// fails. Once anything follows an opening brace, a missing closing brace is an error, unlike the
// lone brace at the end. The huge index is one more than 2 to the power of 64, beyond what a
// 64-bit number can hold.
INSTANTIATE_TEST_SUITE_P(Cases, TextFormatRejects,
    testing::Values(MalformedCase { "NoClosingBrace", "a{0", { "x" } },
        MalformedCase { "NoClosingBraceLater", "{0} then {1", { "x", "y" } },
        MalformedCase { "Letter", "{a}", { "x" } }, MalformedCase { "Blank", "{ 0}", { "x" } },
        MalformedCase { "Sign", "{-1}", { "x" } }, MalformedCase { "NestedBrace", "{x{0}", { "x" } },
        MalformedCase { "IndexBeyondList", "{2}", { "a", "b" } }, MalformedCase { "IndexEqualToCount", "{1}", { "a" } },
        MalformedCase { "AbsentList", "Hello {0}", {} }, MalformedCase { "EmptyBracesWithAbsentList", "{}", {} },
        MalformedCase { "HugeIndex", "{18446744073709551617}", { "a" } },
        MalformedCase { "ErrorAfterGoodPart", "{0}{9}", { "ok" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFormat, ErrorNamesTheOffendingPlaceholder)
{
    auto result = pxStringFormat("ab{7}", { "x" });
    ASSERT_FALSE(result.succeeded());
    // Offsets count from zero and point at the opening brace, which comes after the two letters.
    EXPECT_NE(result.error.find("offset 2"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("{7}"), std::string::npos) << result.error;
}

} // namespace
