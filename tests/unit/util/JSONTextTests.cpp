/*
 * Checks the writer that turns a Value tree into JSON text and the reader that goes the other way.
 * Both answer with an optional: the writer gives none when a value anywhere in the tree has no
 * JSON form, and the reader gives none for malformed text. Trees 100000 levels deep go through
 * both, so neither may use a stack frame per level.
 */
#include "util/JSONText.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(JSONText, ValuesJSONCanCarry)
{
    struct Case {
        const char* what;
        Value value;
        const char* expected;
    };
    const Case cases[] = {
        { "null", Value::null(), "null" },
        { "booleans", Value(Value::Array { Value(true), Value(false) }), "[true,false]" },
        { "integers and fractions", Value(Value::Array { Value(3), Value(-0.5), Value(1e20) }), "[3,-0.5,1e+20]" },
        { "escaping", Value("q\" b\\ n\n r\r t\t c\x01 \xc3\xa9 /"),
            "\"q\\\" b\\\\ n\\n r\\r t\\t c\\u0001 \xc3\xa9 /\"" },
        { "dictionary order is kept", Value(Value::Dictionary { { "z", Value(1) }, { "a", Value(2) } }),
            "{\"z\":1,\"a\":2}" },
        { "empty containers",
            Value(Value::Dictionary { { "a", Value(Value::Array {}) }, { "d", Value(Value::Dictionary {}) } }),
            "{\"a\":[],\"d\":{}}" },
        { "nesting",
            Value(Value::Array { Value(Value::Array { Value(Value::Dictionary { { "k", Value("v") } }) }), Value(1) }),
            "[[{\"k\":\"v\"}],1]" },
    };
    for (const auto& c : cases) {
        auto text = jsonTextFromValue(c.value);
        ASSERT_TRUE(text) << c.what;
        EXPECT_EQ(*text, c.expected) << c.what;
    }
}

TEST(JSONText, ValuesJSONCannotCarryGiveNone)
{
    // Undefined is not null: null is written as the word null, while undefined gives no text, even
    // inside an array. One such element spoils the whole tree rather than being left out.
    const std::pair<const char*, Value> cases[] = {
        { "undefined", Value() },
        { "undefined inside", Value(Value::Array { Value(1), Value() }) },
        { "bytes", Value(Value::Dictionary { { "b", Value(Value::Bytes { 1 }) } }) },
        { "date", Value(Value::Date { 1 }) },
        { "NaN", Value(Value::Array { Value(std::nan("")) }) },
        { "infinity", Value(INFINITY) },
        { "invalid UTF-8 in a value", Value(Value::Array { Value("\xff") }) },
        { "invalid UTF-8 in a key", Value(Value::Dictionary { { "\xc3", Value(1) } }) },
    };
    for (const auto& [what, value] : cases)
        EXPECT_FALSE(jsonTextFromValue(value)) << what;
}

TEST(JSONText, DeepTreesDoNotExhaustTheStack)
{
    Value deep(1);
    for (int i = 0; i < 100000; ++i) {
        Value::Array wrapper;
        // Moving the tree into its new wrapper keeps each round cheap; a copy would duplicate all
        // the levels built so far.
        wrapper.push_back(std::move(deep));
        deep = Value(std::move(wrapper));
    }
    auto text = jsonTextFromValue(deep);
    ASSERT_TRUE(text);
    // One opening and one closing bracket per level, plus the single digit in the middle.
    EXPECT_EQ(text->size(), 100000u * 2 + 1);
}

// Escapes found eight bytes at a time: put each special character at every offset around the
// word boundaries and compare with the escape of that character alone.
TEST(JSONText, EscapesAtEveryOffsetOfALongString)
{
    const std::pair<char, std::string> specials[] = {
        { '"', "\\\"" },
        { '\\', "\\\\" },
        { '\n', "\\n" },
        { '\x1f', "\\u001f" },
        { '\0', "\\u0000" },
    };
    for (const auto& [special, escaped] : specials) {
        for (size_t length : { 1, 7, 8, 9, 16, 17, 31 }) {
            for (size_t at = 0; at < length; ++at) {
                std::string text(length, 'x');
                text[at] = special;
                // For length 9 and offset 8 this is eight x, the escape and nothing after it, with
                // the special character just past the first eight bytes.
                std::string expected = "\"" + std::string(at, 'x') + escaped + std::string(length - at - 1, 'x') + "\"";
                std::string out;
                appendJSONString(out, text);
                EXPECT_EQ(out, expected) << "length " << length << ", special at " << at;
            }
        }
    }
    std::string out;
    // Bytes from 0x80 up and the delete character 0x7f pass through as they are; neither gets an
    // escape.
    appendJSONString(out, "\xc3\xa9\xe2\x98\xba plain \x7f");
    EXPECT_EQ(out, "\"\xc3\xa9\xe2\x98\xba plain \x7f\"");
}

TEST(JSONText, ReadsBackWhatItWrites)
{
    Value value(Value::Dictionary { { "z", Value(Value::Array { Value(1), Value(-2.5), Value(true), Value::null() }) },
        { "a", Value("t\"\n\xc3\xa9") }, { "empty", Value(Value::Dictionary {}) } });
    auto text = jsonTextFromValue(value);
    ASSERT_TRUE(text);
    EXPECT_EQ(valueFromJSONText(*text).value_or(Value()), value);

    for (const char* bad : { "", "{", "[1,]", "{\"a\" 1}", "nul", "[1] 2" })
        EXPECT_FALSE(valueFromJSONText(bad)) << bad;
}

TEST(JSONText, ReadsDeepTextWithoutExhaustingTheStack)
{
    constexpr size_t depth = 100000;
    std::string text = std::string(depth, '[') + "1" + std::string(depth, ']');
    auto value = valueFromJSONText(text);
    ASSERT_TRUE(value);
    // Writing the tree back compares the full depth in one string comparison.
    EXPECT_EQ(jsonTextFromValue(*value), text);
}
