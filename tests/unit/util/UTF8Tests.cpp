/*
 * Runs a UTF-8 validity check over byte strings that sit on both sides of the encoding's limits,
 * and a length-limited cut over texts where the limit falls before, inside or after a character.
 * The two meet in the cut test, where each result goes back through the validity check. The cases
 * share no state, so their order does not matter.
 */
#include "util/UTF8.h"

#include <gtest/gtest.h>

namespace {

struct UTF8Case {
    std::string text;
    bool valid;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UTF8Case.
void PrintTo(const UTF8Case& c, std::ostream* os)
{
    *os << (c.valid ? "valid " : "invalid ") << testing::PrintToString(c.text);
}

class UTF8Validation : public testing::TestWithParam<UTF8Case> { };

TEST_P(UTF8Validation, MatchesRFC3629)
{
    EXPECT_EQ(isValidUTF8(GetParam().text), GetParam().valid) << testing::PrintToString(GetParam().text);
}

// The NUL case gives its length: a std::string made from the bare literal would end at the NUL and
// repeat the empty case.
INSTANTIATE_TEST_SUITE_P(Cases, UTF8Validation,
    testing::Values(UTF8Case { "", true }, UTF8Case { "plain", true }, UTF8Case { std::string("\0", 1), true },
        UTF8Case { "\xC3\xBC", true }, // ü
        UTF8Case { "\xE2\x82\xAC", true }, // €
        UTF8Case { "\xF0\x9F\x98\x80", true }, // U+1F600
        UTF8Case { "\xF4\x8F\xBF\xBF", true }, // U+10FFFF
        UTF8Case { "\xED\x9F\xBF", true }, // U+D7FF, just below the surrogates
        UTF8Case { "\xEE\x80\x80", true }, // U+E000, just above them
        UTF8Case { "\x80", false }, // stray continuation
        UTF8Case { "\xC3", false }, // cut short
        UTF8Case { "\xE2\x82", false }, UTF8Case { "\xC3\x28", false }, // bad continuation
        UTF8Case { "\xC0\xAF", false }, // overlong "/"
        UTF8Case { "\xE0\x80\xAF", false }, UTF8Case { "\xF0\x80\x80\xAF", false },
        UTF8Case { "\xED\xA0\x80", false }, // U+D800
        UTF8Case { "\xED\xBF\xBF", false }, // U+DFFF
        UTF8Case { "\xF4\x90\x80\x80", false }, // past U+10FFFF
        UTF8Case { "\xF5\x80\x80\x80", false }, UTF8Case { "\xFF", false }, UTF8Case { "ok\xF0\x9F\x98", false }));

TEST(UTF8Cut, CutsOnlyBetweenCharacters)
{
    struct Case {
        std::string text;
        size_t maxBytes;
        std::string kept;
    };
    // The limit counts bytes, not characters: at 7, two four-byte characters leave 4 bytes, since
    // bytes 4 to 6 hold just a part of the second.
    const Case cases[] = {
        { "short", 10, "short" },
        { "exactly", 7, "exactly" },
        { "abcdef", 3, "abc" },
        { "a\xE2\x82\xAC", 2, "a" }, // inside the euro sign: it goes whole
        { "a\xE2\x82\xAC", 3, "a" },
        { "a\xE2\x82\xAC", 4, "a\xE2\x82\xAC" },
        { "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80" },
        { "\xC3\xBC", 0, "" },
    };
    for (const auto& c : cases) {
        auto kept = cutUTF8(c.text, c.maxBytes);
        EXPECT_EQ(std::string(kept), c.kept) << c.text << " at " << c.maxBytes;
        EXPECT_TRUE(isValidUTF8(kept));
    }
}

} // namespace
