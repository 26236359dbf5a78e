/*
 * Checks the conversion between Value and JSON, mostly by a full trip: value to JSON, JSON to
 * text, text parsed again and turned back into a value. The cases settle which kinds survive, that
 * dictionary order is kept, that a dictionary whose key looks like a tag is not taken for one, and
 * what becomes of values JSON has no form for. Two tests look at the JSON directly, and one starts
 * from JSON written by hand.
 */
#include "util/ValueJSON.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

Value roundTrip(const Value& value)
{
    // Through text, as the store does it.
    auto text = jsonFromValue(value).dump(2);
    // ordered_json keeps keys in the order of the text; nlohmann's default json type sorts them,
    // which would lose the dictionary's own order.
    return valueFromJSON(nlohmann::ordered_json::parse(text));
}

TEST(ValueJSON, RoundTripsEveryStoredKind)
{
    // The comparison has no tolerance: nlohmann writes enough digits for a double to read back as
    // the same number, so 1e300 has to match as well.
    const Value values[] = { Value::null(), Value(true), Value(false), Value(0), Value(-12.5), Value(1e300),
        Value("text with \"quotes\" and ü"), Value(""), Value(Value::Bytes {}),
        Value(Value::Bytes { 0, 1, 0xFE, 0xFF }), Value(Value::Date { 1700000000.25 }), Value(Value::Array {}),
        Value(Value::Dictionary {}),
        Value(Value::Array { Value(1), Value("a"), Value(Value::Array { Value::null() }) }) };
    for (const auto& value : values)
        EXPECT_EQ(roundTrip(value), value) << value.description();
}

TEST(ValueJSON, KeepsDictionaryOrder)
{
    // The keys are in neither rising nor falling order, so sorting either way would show.
    Value::Dictionary dictionary { { "zeta", Value(1) }, { "alpha", Value(2) }, { "mid", Value(3) } };
    Value back = roundTrip(Value(dictionary));
    ASSERT_TRUE(back.isDictionary());
    std::vector<std::string> keys;
    for (const auto& entry : back.asDictionary())
        keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string> { "zeta", "alpha", "mid" }));
}

TEST(ValueJSON, AccountPicturesReadBack)
{
    Value::Dictionary entry { { "data", Value(Value::Bytes { 0x89, 'P', 'N', 'G' }) }, { "type", Value("png") } };
    Value avatars(Value::Dictionary { { "account-1", Value(entry) } });
    EXPECT_EQ(roundTrip(avatars), avatars);
}

TEST(ValueJSON, DictionariesThatLookLikeTagsReadBackAsDictionaries)
{
    const Value values[] = {
        Value(Value::Dictionary { { "$bytes", Value("Zm9v") } }),
        Value(Value::Dictionary { { "$date", Value(5) } }),
        Value(Value::Dictionary { { "$dict", Value(Value::Dictionary { { "$bytes", Value("x") } }) } }),
        // Left with one key once the undefined entry is dropped.
        Value(Value::Dictionary { { "$date", Value(5) }, { "gone", Value() } }),
    };
    for (const auto& value : values) {
        Value back = roundTrip(value);
        ASSERT_TRUE(back.isDictionary()) << back.description();
        // The first entry is the one that has to survive. In the last case that is $date with 5,
        // and the size of 1 below shows that the undefined entry is gone.
        const auto& [key, expected] = *value.asDictionary().begin();
        const Value* found = back.asDictionary().find(key);
        ASSERT_TRUE(found) << back.description();
        EXPECT_EQ(*found, expected);
        EXPECT_EQ(back.asDictionary().size(), 1u);
    }
}

TEST(ValueJSON, UndefinedIsNotStored)
{
    Value::Dictionary dictionary { { "kept", Value(1) }, { "dropped", Value() } };
    auto json = jsonFromValue(Value(dictionary));
    // Value(1) comes out as 1.0, as a floating-point number.
    EXPECT_EQ(json.dump(), R"({"kept":1.0})");
    // An array cannot drop an element without moving the ones after it, so undefined becomes null
    // there.
    EXPECT_EQ(jsonFromValue(Value(Value::Array { Value(), Value(1) })).dump(), "[null,1.0]");
}

TEST(ValueJSON, NonFiniteNumbersBecomeNull)
{
    // Asked of the JSON value and not of its text: dump writes null for a non-finite number too,
    // which would hide one left in place.
    EXPECT_TRUE(jsonFromValue(Value(std::numeric_limits<double>::quiet_NaN())).is_null());
    EXPECT_TRUE(jsonFromValue(Value(std::numeric_limits<double>::infinity())).is_null());
}

TEST(ValueJSON, ReadsPlainJSON)
{
    auto json = nlohmann::ordered_json::parse(R"({"n": 3, "big": 18446744073709551615, "s": "x", "a": [true, null],
        "$bytes": "not a tag with a sibling", "t": {"$bytes": 7}})");
    Value value = valueFromJSON(json);
    ASSERT_TRUE(value.isDictionary());
    const auto& dictionary = value.asDictionary();
    EXPECT_EQ(*dictionary.find("n"), Value(3));
    // 18446744073709551615 is 2^64 - 1. A double holds 53 significant bits, so the literal here
    // rounds to 2^64, and the integer read from JSON has to land on the same double.
    EXPECT_EQ(*dictionary.find("big"), Value(18446744073709551615.0));
    EXPECT_EQ(*dictionary.find("a"), Value(Value::Array { Value(true), Value::null() }));
    EXPECT_EQ(*dictionary.find("$bytes"), Value("not a tag with a sibling"));
    // A tag whose value has the wrong type is an ordinary dictionary.
    EXPECT_EQ(*dictionary.find("t"), Value(Value::Dictionary { { "$bytes", Value(7) } }));
}

} // namespace
