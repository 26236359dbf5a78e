/*
 * Checks the coding of Value as GVariant, the form values take on the wire. What must survive goes
 * through serialised bytes: encode, take the bytes, build an unchecked variant from them, decode
 * and compare. What must be refused is made by hand, since the encoder does not write it: repeated
 * keys, unknown types, a text in one piece. Limits work differently by direction: the encoder puts
 * undefined in place of the part that is too deep or too large, and the decoder refuses the whole
 * value.
 */
#include "wire/ValueVariant.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace {

Value roundTrip(const Value& value)
{
    auto variant = variantFromValue(value);
    // What the reader sees: bytes from the wire, checked for normal form.
    GRefPtr<GBytes> bytes = adoptGRef(g_variant_get_data_as_bytes(variant.get()));
    // FALSE says the bytes are not known to be in normal form. With TRUE, GLib would take that as
    // given and the check below would prove nothing.
    GRefPtr<GVariant> read(g_variant_new_from_bytes(g_variant_get_type(variant.get()), bytes.get(), FALSE));
    EXPECT_TRUE(g_variant_is_normal_form(read.get()));
    auto decoded = valueFromVariant(read.get());
    EXPECT_TRUE(decoded.has_value());
    // A failed decode gives a marker text, so a caller's comparison fails as well without touching
    // an empty optional.
    return decoded ? *decoded : Value("decode failed");
}

// The depth counts the dictionaries around the leaf: nested(2) is {inner: {inner: "leaf"}}, and
// nested(0) is the bare text.
Value nested(unsigned depth)
{
    Value value("leaf");
    for (unsigned i = 0; i < depth; ++i)
        value = Value(Value::Dictionary { { "inner", value } });
    return value;
}

TEST(ValueVariant, EveryKindRoundTrips)
{
    Value::Dictionary ordered { { "z", 1 }, { "a", Value::null() }, { "m", Value(Value::Array { true, "x" }) } };
    const Value cases[] = {
        Value(),
        Value::null(),
        Value(true),
        Value(false),
        Value(0.5),
        Value(-1e300),
        Value(""),
        Value("héllo \"quoted\" \\ line\nnext 😀"),
        Value(Value::Bytes { 0, 1, 255 }),
        Value(Value::Date { 1700000000.25 }),
        Value(Value::Array {}),
        Value(Value::Array { Value(), Value::null(), 3, "s", Value(Value::Array { 1 }) }),
        Value(ordered),
    };
    for (auto& value : cases)
        EXPECT_EQ(roundTrip(value), value) << value.description();
}

TEST(ValueVariant, DictionaryKeepsInsertionOrder)
{
    Value::Dictionary ordered { { "z", 1 }, { "a", 2 }, { "m", 3 } };
    auto decoded = roundTrip(Value(ordered));
    ASSERT_TRUE(decoded.isDictionary());
    std::string keys;
    for (auto& [key, value] : decoded.asDictionary())
        keys += key;
    EXPECT_EQ(keys, "zam");
}

// No script object has a key twice: a dictionary from the wire that does is forged.
TEST(ValueVariant, RepeatedKeyFromTheWireIsRefused)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // A null error means the text has to be accepted. The third case hides its repeat in a
    // dictionary inside a dictionary inside an array, so the check has to run at each level and
    // still name the key z.
    const Case cases[] = {
        { "@a{sv} {'a': <1.0>, 'b': <2.0>, 'a': <3.0>}", "a dictionary repeats the key \"a\"" },
        { "@a{sv} {'': <1.0>, '': <1.0>}", "a dictionary repeats the key \"\"" },
        { "@av [<@a{sv} {'x': <true>}>, <@a{sv} {'y': <@a{sv} {'z': <1.0>, 'z': <1.0>}>}>]",
            "a dictionary repeats the key \"z\"" },
        // Keys that share a prefix, or differ only by case, are different keys.
        { "@a{sv} {'ab': <1.0>, 'a': <1.0>, 'A': <1.0>}", nullptr },
        // The same key in two dictionaries is no repeat.
        { "@av [<@a{sv} {'k': <1.0>}>, <@a{sv} {'k': <2.0>}>]", nullptr },
    };
    for (auto& test : cases) {
        // The text is a format string for GLib: a % in it would ask for a further argument.
        GRefPtr<GVariant> variant(g_variant_new_parsed(test.text));
        // As read from the wire: serialised bytes in normal form.
        GRefPtr<GBytes> bytes = adoptGRef(g_variant_get_data_as_bytes(variant.get()));
        GRefPtr<GVariant> read(g_variant_new_from_bytes(g_variant_get_type(variant.get()), bytes.get(), FALSE));
        ASSERT_TRUE(g_variant_is_normal_form(read.get())) << test.text;
        std::string error;
        auto decoded = valueFromVariant(read.get(), error);
        if (!test.error) {
            EXPECT_TRUE(decoded) << test.text << ": " << error;
            continue;
        }
        EXPECT_FALSE(decoded) << test.text;
        EXPECT_EQ(error, test.error) << test.text;
    }
}

TEST(ValueVariant, NaNSurvives)
{
    // NaN is unequal to itself, so the number is examined where the other tests compare whole
    // values.
    auto decoded = roundTrip(Value(std::nan("")));
    ASSERT_TRUE(decoded.isNumber());
    EXPECT_TRUE(std::isnan(decoded.asNumber()));
}

TEST(ValueVariant, InvalidUTF8IsRepairedNotDropped)
{
    // The literal is split because a hexadecimal escape takes in all the hex digits that follow,
    // and b is one. The 5 counts a, the bad byte, b, the NUL and c.
    auto decoded = roundTrip(Value(std::string("a\xff"
                                               "b\0c",
        5)));
    ASSERT_TRUE(decoded.isString());
    // With -1 the check ends at the first NUL. Given a length, g_utf8_validate would refuse the
    // NUL itself.
    EXPECT_TRUE(g_utf8_validate(decoded.asString().c_str(), -1, nullptr));
    EXPECT_EQ(decoded.asString().front(), 'a');
    EXPECT_NE(decoded.asString().find('b'), std::string::npos);
}

TEST(ValueVariant, TextKeepsItsNULs)
{
    // A GVariant string cannot contain a NUL, so these texts need another form. The NULs stand in
    // the middle, alone, in a row, at both ends and after a megabyte of text, and the empty pieces
    // this makes must not get lost.
    const std::string texts[] = { std::string("a\0b", 3), std::string(1, '\0'), std::string(3, '\0'),
        std::string("\0\xF0\x9F\x98\x80\0", 6), std::string(1024 * 1024, 'x') + std::string(1, '\0') };
    for (auto& text : texts) {
        EXPECT_EQ(roundTrip(Value(text)), Value(text)) << text.size() << " bytes";
        EXPECT_EQ(roundTrip(Value(Value::Dictionary { { "field", Value(text) } })),
            Value(Value::Dictionary { { "field", Value(text) } }));
        EXPECT_EQ(roundTrip(Value(Value::Array { Value(text) })), Value(Value::Array { Value(text) }));
        GRefPtr<GVariant> pieces(newTextVariant(text));
        EXPECT_EQ(textFromTextVariant(pieces.get()), text);
    }
    // Text without NUL keeps its plain form, and the pieces form is kept for text with NUL.
    EXPECT_STREQ(g_variant_get_type_string(variantFromValue(Value("plain")).get()), "s");
    // One piece has no NUL beside it, so its text belongs in the plain form. Refusing it leaves
    // one encoding for each text.
    GRefPtr<GVariant> onePiece(g_variant_new_strv(std::array { "forged" }.data(), 1));
    std::string error;
    EXPECT_FALSE(valueFromVariant(onePiece.get(), error));
    EXPECT_EQ(error, "a text in pieces without a NUL");
}

TEST(ValueVariant, DepthLimitTruncatesOnEncodeAndRefusesOnDecode)
{
    EXPECT_EQ(roundTrip(nested(maxValueDepth)), nested(maxValueDepth));
    // One level more: the innermost part travels as undefined.
    auto truncated = roundTrip(nested(maxValueDepth + 1));
    const Value* cursor = &truncated;
    // Walks down one dictionary per step, at most maxValueDepth + 1 steps, which is how many were
    // built. It stops at the first value that is no dictionary, which is the undefined put in
    // place of the part cut off.
    for (unsigned i = 0; i <= maxValueDepth && cursor->isDictionary(); ++i)
        cursor = cursor->asDictionary().find("inner");
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(cursor->isUndefined());

    // A hand-made variant nested past the limit is refused.
    GRefPtr<GVariant> deep(g_variant_new_string("leaf"));
    // Each pass adds one array level, and the <= makes that one more than the limit. The array
    // takes over the floating element, so nothing needs releasing here.
    for (unsigned i = 0; i <= maxValueDepth; ++i) {
        GVariant* element = g_variant_new_variant(deep.get());
        deep = GRefPtr<GVariant>(g_variant_new_array(G_VARIANT_TYPE_VARIANT, &element, 1));
    }
    EXPECT_FALSE(valueFromVariant(deep.get()));
}

TEST(ValueVariant, HugeDictionariesTravelAsUndefined)
{
    Value::Dictionary huge;
    // Runs maxDictionaryEntries + 1 times, so the dictionary is one entry too large.
    for (size_t i = 0; i <= maxDictionaryEntries; ++i)
        huge.set(std::to_string(i), true);
    // The loss stays local: the array around the dictionary arrives, with undefined as its
    // element.
    EXPECT_TRUE(roundTrip(Value(Value::Array { Value(std::move(huge)) })).asArray().at(0).isUndefined());
}

TEST(ValueVariant, UnknownTypesAndHugeDictionariesAreRefused)
{
    GRefPtr<GVariant> unknown(g_variant_new_int32(3));
    EXPECT_FALSE(valueFromVariant(unknown.get()));
    GRefPtr<GVariant> maybeWithValue(
        g_variant_new_maybe(G_VARIANT_TYPE_VARIANT, g_variant_new_variant(g_variant_new_boolean(true))));
    EXPECT_FALSE(valueFromVariant(maybeWithValue.get()));
    EXPECT_FALSE(valueFromVariant(nullptr));

    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    // Built with GLib directly, since the encoder would replace a dictionary of this size by
    // undefined and the decoder would not get to see it.
    for (size_t i = 0; i <= maxDictionaryEntries; ++i)
        g_variant_builder_add(&builder, "{sv}", std::to_string(i).c_str(), g_variant_new_boolean(true));
    GRefPtr<GVariant> huge(g_variant_builder_end(&builder));
    EXPECT_FALSE(valueFromVariant(huge.get()));
}

} // namespace
