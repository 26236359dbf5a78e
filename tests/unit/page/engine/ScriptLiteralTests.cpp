/*
 * Tests the writer of script string literals from two sides. A table fixes the exact spelling of
 * the output, including escapes and the treatment of malformed UTF-8. A round trip then has the
 * engine read the literal both as script and as JSON and compares the resulting bytes with the
 * input.
 */
#include "util/ScriptLiteral.h"

#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <string>

namespace {

struct LiteralCase {
    std::string text;
    std::string literal;
};

class ScriptLiteralTable : public ::testing::TestWithParam<LiteralCase> { };

TEST_P(ScriptLiteralTable, WritesEachCodeUnitByTheTable)
{
    EXPECT_EQ(stringToJavascriptStringLiteral(GetParam().text), GetParam().literal);
}

// Code points above U+FFFF become surrogate pairs: F0 9F 98 80 is U+1F600; less 0x10000 that is
// 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give DE00. The malformed rows
// include an overlong form (C0 AF), an encoded surrogate (ED A0 80) and a value above U+10FFFF (F4
// 90 80 80).
INSTANTIATE_TEST_SUITE_P(Cases, ScriptLiteralTable,
    ::testing::Values(LiteralCase { "", R"("")" }, LiteralCase { "plain text 123", R"("plain text 123")" },
        LiteralCase { "say \"hi\"", R"("say \"hi\"")" }, LiteralCase { "a\\b", R"("a\\b")" },
        LiteralCase { "\b\t\n\f\r", R"("\b\t\n\f\r")" }, LiteralCase { "\v", R"("\u000B")" },
        LiteralCase { std::string("a\0b", 3), R"("a\u0000b")" }, LiteralCase { "\x01\x1f", R"("\u0001\u001F")" },
        LiteralCase { "'/\x7f", "\"'/\x7f\"" }, LiteralCase { "\xC3\xA9", R"("\u00E9")" },
        LiteralCase { "\xC2\x80", R"("\u0080")" }, LiteralCase { "\xE2\x80\xA8", R"("\u2028")" },
        LiteralCase { "\xEF\xBF\xBF", R"("\uFFFF")" }, LiteralCase { "\xF0\x9F\x98\x80", R"("\uD83D\uDE00")" },
        LiteralCase { "\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")" },
        // Bytes that are not UTF-8: one U+FFFD each.
        LiteralCase { "\x80", R"("\uFFFD")" }, LiteralCase { "x\xC3", R"("x\uFFFD")" },
        LiteralCase { "\xC0\xAF", R"("\uFFFD\uFFFD")" }, LiteralCase { "\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")" },
        LiteralCase { "\xF4\x90\x80\x80", R"("\uFFFD\uFFFD\uFFFD\uFFFD")" },
        LiteralCase { "\xE2\x82", R"("\uFFFD\uFFFD")" }));

class ScriptLiteralRoundTrip : public ::testing::TestWithParam<std::string> { };

// The engine reads the literal back as exactly the text, both as script and as JSON.
TEST_P(ScriptLiteralRoundTrip, EngineReadsBackTheText)
{
    auto context = adoptGRef(jsc_context_new());
    std::string literal = stringToJavascriptStringLiteral(GetParam());

    auto evaluated = adoptGRef(jsc_context_evaluate(context.get(), literal.c_str(), -1));
    ASSERT_EQ(jsc_context_get_exception(context.get()), nullptr) << literal;
    auto fromJSON = adoptGRef(jsc_value_new_from_json(context.get(), literal.c_str()));
    ASSERT_EQ(jsc_context_get_exception(context.get()), nullptr) << literal;

    for (auto* value : { evaluated.get(), fromJSON.get() }) {
        ASSERT_TRUE(jsc_value_is_string(value));
        // The bytes come with a size, so text after an embedded NUL is compared too; a plain C
        // string would end there.
        auto bytes = adoptGRef(jsc_value_to_string_as_bytes(value));
        gsize size = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        // GLib may return a null data pointer for empty bytes, and std::string must not be built
        // from null.
        EXPECT_EQ(std::string(data ? data : "", size), GetParam()) << literal;
    }
}

// These texts would break out of a careless quoting: closing quotes, script end tags, line
// separators. The explicit length 10 keeps "nul", the NUL and "inside" together.
INSTANTIATE_TEST_SUITE_P(NastyTexts, ScriptLiteralRoundTrip,
    ::testing::Values(std::string(), std::string("\"); alert(1); (\""), std::string("\\\""), std::string("\\u0041"),
        std::string("</script><script>x()</script>"), std::string("}catch(e){ escaped = 1 }"),
        std::string("line\nbreak\r\n\ttab"), std::string("\xE2\x80\xA8\xE2\x80\xA9"), std::string("nul\0inside", 10),
        std::string("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 mixed 'quotes' /slashes/ \x7f"), std::string(5000, '"')));

} // namespace
