/*
 * Checks the conversion between native Value and script values in both directions. Native values
 * are judged by script predicates on a global `v`, script values by comparison with an expected
 * Value, and a round trip joins the two. The remaining tests deal with graphs that have no natural
 * end: cycles become undefined, and deep nesting stops at s_maxConversionDepth in both directions.
 */
#include "page/engine/ValueJSC.h"

#include "EngineFixture.h"

namespace {

class ValueJSCTest : public EngineFixture {
protected:
    // Evaluates the predicate with the converted value bound to the global `v`.
    bool scriptSees(const Value& value, const char* predicate)
    {
        auto scriptValue = jscValueFromValue(context(), value);
        jsc_context_set_value(context(), "v", scriptValue.get());
        auto result = evaluate(predicate);
        // Requires a real boolean, so a predicate that yields some other truthy value does not
        // pass by accident.
        return jsc_value_is_boolean(result.get()) && jsc_value_to_boolean(result.get());
    }

    Value nativeOf(const char* script) { return valueFromJSCValue(evaluate(script).get()); }
};

// The "__proto__" entry must become an ordinary own property; plain assignment in script would go
// to the prototype setter instead. The key order name, __proto__, inner is not alphabetical, so
// the check on Object.keys shows that the order given here is kept.
Value::Dictionary nestedDictionary()
{
    return Value::Dictionary { { "name", Value("n\xC3\xA9") }, { "__proto__", Value("own, not a prototype") },
        { "inner",
            Value(Value::Dictionary { { "list", Value(Value::Array { Value(true), Value::null(), Value(2.5) }) } }) } };
}

TEST_F(ValueJSCTest, NativeValuesBecomeTheMatchingScriptValues)
{
    // A native date counts seconds and a script date milliseconds, so 1500000000.25 must arrive as
    // 1500000000250.
    struct Case {
        Value value;
        const char* predicate;
    } cases[] = {
        { Value(), "v === undefined" },
        { Value::null(), "v === null" },
        { Value(true), "v === true" },
        { Value(-1.5), "v === -1.5" },
        { Value(std::string("a\0b", 3)), "v === 'a\\u0000b'" },
        { Value("\xF0\x9F\x98\x80"), "v === '\\uD83D\\uDE00'" },
        { Value(Value::Bytes { 0, 255, 7 }),
            "v instanceof Uint8Array && v.length === 3 && v[1] === 255 && v[2] === 7" },
        { Value(Value::Date { 1500000000.25 }), "v instanceof Date && v.getTime() === 1500000000250" },
        { Value(Value::Array { Value(1), Value("a"), Value::null() }),
            "Array.isArray(v) && v.length === 3 && v[1] === 'a' && v[2] === null" },
        { Value(nestedDictionary()),
            "Object.getPrototypeOf(v) === Object.prototype && Object.keys(v).join() === 'name,__proto__,inner'"
            " && Object.getOwnPropertyDescriptor(v, '__proto__').value === 'own, not a prototype'"
            " && v.inner.list[0] === true && v.inner.list[2] === 2.5" },
    };
    for (const auto& testCase : cases)
        EXPECT_TRUE(scriptSees(testCase.value, testCase.predicate)) << testCase.predicate;
}

TEST_F(ValueJSCTest, NativeValuesSurviveTheRoundTrip)
{
    // Includes values that are easily confused on the way back: undefined, null, false, 0, the
    // empty string and empty bytes must stay distinct. The negative date lies before 1970 and has
    // a fraction.
    const Value values[]
        = { Value(), Value::null(), Value(false), Value(0), Value(1e300), Value(""), Value("line\nquote\""),
              Value(Value::Bytes {}), Value(Value::Bytes { 1, 2, 3 }), Value(Value::Date { -86400.5 }),
              Value(Value::Array { Value(), Value(Value::Array {}) }), Value(nestedDictionary()) };
    for (const auto& value : values) {
        auto scriptValue = jscValueFromValue(context(), value);
        EXPECT_EQ(valueFromJSCValue(scriptValue.get()), value) << value.description();
    }
}

TEST_F(ValueJSCTest, ScriptValuesBecomeTheMatchingNativeValues)
{
    // Functions, symbols, array holes and throwing getters become undefined but keep their place
    // or key. Inherited and non-enumerable properties are left out. Bytes follow the view, not its
    // buffer: subarray(1, 3) of 1, 2, 3, 4 gives 2, 3. The 300 is already 44 in the Uint8Array, as
    // 300 - 256.
    struct Case {
        const char* script;
        Value expected;
    } cases[] = {
        { "undefined", Value() },
        { "null", Value::null() },
        { "(function() { })", Value() },
        { "Symbol('s')", Value() },
        { "'caf\\u00E9'", Value("caf\xC3\xA9") },
        { "new Uint8Array([1, 2, 300])", Value(Value::Bytes { 1, 2, 44 }) },
        { "new Uint8Array([1, 2, 3, 4]).subarray(1, 3)", Value(Value::Bytes { 2, 3 }) },
        { "new Uint8Array([9, 8]).buffer", Value(Value::Bytes { 9, 8 }) },
        { "new Date(1500000000250)", Value(Value::Date { 1500000000.25 }) },
        { "[1, , 'x']", Value(Value::Array { Value(1), Value(), Value("x") }) },
        { "({ f: function() { }, n: 1 })", Value(Value::Dictionary { { "f", Value() }, { "n", Value(1) } }) },
        { "Object.assign(Object.create({ inherited: 1 }), { own: 2 })",
            Value(Value::Dictionary { { "own", Value(2) } }) },
        { "Object.defineProperty({ a: 1 }, 'hidden', { value: 2, enumerable: false })",
            Value(Value::Dictionary { { "a", Value(1) } }) },
        { "({ get bad() { throw new Error('getter') }, ok: 1 })",
            Value(Value::Dictionary { { "bad", Value() }, { "ok", Value(1) } }) },
        // Shared (not cyclic) objects convert in full wherever they appear.
        { "(function() { var s = { v: 1 }; return { a: s, b: [s] }; })()",
            Value(Value::Dictionary { { "a", Value(Value::Dictionary { { "v", Value(1) } }) },
                { "b", Value(Value::Array { Value(Value::Dictionary { { "v", Value(1) } }) }) } }) },
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(nativeOf(testCase.script), testCase.expected) << testCase.script;
        // The throwing getter must not leave its exception pending on the context after the
        // conversion.
        EXPECT_EQ(jsc_context_get_exception(context()), nullptr) << testCase.script;
    }
    EXPECT_TRUE(valueFromJSCValue(nullptr).isUndefined());
}

TEST_F(ValueJSCTest, CyclesEndInUndefined)
{
    // An object met again inside itself becomes undefined at that point, however deep: directly in
    // `self`, as a list element, and under `back` one object further down. The rest of the
    // structure is still converted.
    Value value
        = nativeOf("(function() { var c = { name: 'c' }; c.self = c; c.list = [c, { back: c }]; return c; })()");
    Value expected(Value::Dictionary { { "name", Value("c") }, { "self", Value() },
        { "list", Value(Value::Array { Value(), Value(Value::Dictionary { { "back", Value() } }) }) } });
    EXPECT_EQ(value, expected);

    auto cyclicArray = evaluate("(function() { var a = [1]; a.push(a); return a; })()");
    EXPECT_EQ(valueFromJSCValue(cyclicArray.get()), Value(Value::Array { Value(1), Value() }));
}

// Counts the "next" links from the outside in. It stops at the first value that is not a
// dictionary with that key, which is where the conversion cut the chain.
size_t depthOf(const Value& value)
{
    if (value.isDictionary() && value.asDictionary().find("next"))
        return 1 + depthOf(*value.asDictionary().find("next"));
    return 0;
}

TEST_F(ValueJSCTest, DeepNestingIsCutAtTheDepthLimitBothWays)
{
    // The 1000 levels must exceed s_maxConversionDepth, or there would be nothing to cut and the
    // count would be 1000.
    Value value = nativeOf("(function() { var o = { }; for (var i = 0; i < 1000; ++i) o = { next: o }; return o; })()");
    EXPECT_EQ(depthOf(value), s_maxConversionDepth);

    Value deep(Value::Dictionary {});
    for (int i = 0; i < 1000; ++i)
        deep = Value(Value::Dictionary { { "next", deep } });
    auto scriptValue = jscValueFromValue(context(), deep);
    jsc_context_set_value(context(), "v", scriptValue.get());
    // The loop walks the chain by reassigning the global `v`. The type test comes before `in`
    // because that operator throws on undefined and other primitives, which may stand at the cut.
    auto depth = evaluate("(function() { var d = 0; while (v && typeof v === 'object' && 'next' in v) { v = v.next; "
                          "++d; } return d; })()");
    EXPECT_EQ(jsc_value_to_int32(depth.get()), static_cast<int>(s_maxConversionDepth));
}

} // namespace
