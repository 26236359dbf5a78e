/*
 * Covers the PXJSUtil helpers that turn script objects into native strings, bytes, dictionaries
 * and error text. The tables pair a script expression with the native result, using objects that
 * merely resemble arrays, conversions that throw, and null pointers. Exception text is checked
 * both for plain thrown values and for an exception fetched from the engine.
 */
#include "page/engine/PXJSUtil.h"

#include "EngineFixture.h"

#include <optional>

namespace {

using ScriptObjectTest = EngineFixture;
using Strings = std::vector<std::string>;

TEST_F(ScriptObjectTest, ArrayFromWebScriptObjectKeepsTheStrings)
{
    // Null and undefined give no array at all, while an object without a usable length gives an
    // empty one. Elements that are not strings are skipped. The length decides how far to read: 2
    // stops before index 2, 2.9 is cut to 2, and a length that is a string or negative counts as
    // zero.
    struct Case {
        const char* script;
        std::optional<Strings> expected;
    } cases[] = {
        { "['x', 1, 'y']", Strings { "x", "y" } },
        { "[1, 2]", Strings {} },
        { "[]", Strings {} },
        { "null", std::nullopt },
        { "undefined", std::nullopt },
        { "({ length: 2, 0: 'a', 1: 'b', 2: 'beyond' })", Strings { "a", "b" } },
        { "({ length: 2.9, 0: 'a', 1: 'b', 2: 'c' })", Strings { "a", "b" } },
        { "({ length: '2', 0: 'a' })", Strings {} },
        { "({ length: -4, 0: 'a' })", Strings {} },
        { "({ 0: 'a' })", Strings {} },
        { "['caf\\u00E9', 'a\\u0000b']", Strings { "caf\xC3\xA9", std::string("a\0b", 3) } },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(PXJSUtil::arrayFromWebScriptObject(evaluate(testCase.script).get()), testCase.expected)
            << testCase.script;
    EXPECT_EQ(PXJSUtil::arrayFromWebScriptObject(nullptr), std::nullopt);
}

TEST_F(ScriptObjectTest, DataWithJavascriptUint8ArrayTakesTheLowByteOfEachElement)
{
    // Elements convert to a number, lose their fraction and keep the low eight bits: 256 becomes
    // 0, -1 becomes 255, 3.9 becomes 3 and '7' becomes 7. Null, text that is no number and missing
    // elements give 0, so length 3 with one element yields 65, 0, 0.
    struct Case {
        const char* script;
        Value::Bytes expected;
    } cases[] = {
        { "new Uint8Array([1, 2, 255])", { 1, 2, 255 } },
        { "new Uint8Array(0)", {} },
        { "[1, 256, -1, 3.9, '7', null, 'x']", { 1, 0, 255, 3, 7, 0, 0 } },
        { "({ length: 3, 0: 65 })", { 65, 0, 0 } },
        { "({ })", {} },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(PXJSUtil::dataWithJavascriptUint8Array(evaluate(testCase.script).get()), testCase.expected)
            << testCase.script;
}

TEST_F(ScriptObjectTest, DictionaryFromWebScriptObjectOnlyForObjects)
{
    // Primitives give no dictionary, which callers can tell apart from an empty one.
    for (const char* script : { "null", "undefined", "'text'", "5" })
        EXPECT_EQ(PXJSUtil::dictionaryFromWebScriptObject(evaluate(script).get()), std::nullopt) << script;
    EXPECT_EQ(PXJSUtil::dictionaryFromWebScriptObject(nullptr), std::nullopt);
    EXPECT_EQ(PXJSUtil::dictionaryFromWebScriptObject(evaluate("({ a: 1, b: { c: [1, 'x'] } })").get()),
        (Value::Dictionary { { "a", Value(1) },
            { "b", Value(Value::Dictionary { { "c", Value(Value::Array { Value(1), Value("x") }) } }) } }));
}

TEST_F(ScriptObjectTest, IsNullOrUndefined)
{
    EXPECT_TRUE(PXJSUtil::IsNullOrUndefined(nullptr));
    EXPECT_TRUE(PXJSUtil::IsNullOrUndefined(evaluate("undefined").get()));
    EXPECT_TRUE(PXJSUtil::IsNullOrUndefined(evaluate("null").get()));
    // Falsy values and empty containers are still values, so a plain truthiness test would not do
    // here.
    for (const char* script : { "0", "''", "false", "({ })", "[]" })
        EXPECT_FALSE(PXJSUtil::IsNullOrUndefined(evaluate(script).get())) << script;
}

TEST_F(ScriptObjectTest, ExceptionTextIsMessageAndProperties)
{
    // The text is the string conversion, then one indented line per property in braces. An empty
    // or failed conversion becomes "(unknown exception)". A function-valued property prints as
    // (undefined), and the toString inherited through Object.create is not listed because it is
    // not the object's own.
    struct Case {
        const char* script;
        std::string expected;
    } cases[] = {
        { "new Error('boom')", "Error: boom: {\n}" },
        { "(function() { var e = new RangeError('r'); e.code = 7; e.detail = 'd'; return e; })()",
            "RangeError: r: {\n    \"code\" = 7;\n    \"detail\" = d;\n}" },
        { "'plain string'", "plain string: {\n}" },
        { "({ toString: function() { return ''; } })", "(unknown exception): {\n    \"toString\" = (undefined);\n}" },
        { "Object.create({ toString: function() { throw 1; } })", "(unknown exception): {\n}" },
        { "Symbol('s')", "(unknown exception): {\n}" },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(PXJSUtil::stringWithJavascriptExceptionObject(evaluate(testCase.script).get(), context()),
            testCase.expected)
            << testCase.script;
    EXPECT_EQ(PXJSUtil::stringWithJavascriptExceptionObject(nullptr, context()), "unknown error");
    EXPECT_EQ(PXJSUtil::stringWithJavascriptException(nullptr, context()), "unknown error");
    // Some rows throw during string conversion; that inner exception must not be left pending on
    // the context.
    EXPECT_EQ(jsc_context_get_exception(context()), nullptr);
}

TEST_F(ScriptObjectTest, AnEngineExceptionTextComesFromTheThrownValueItself)
{
    auto thrower = evaluate("(function() { throw { code: 7, toString: undefined }; })");
    auto ignored = adoptGRef(jsc_value_function_call(thrower.get(), G_TYPE_NONE));
    // Takes a reference of its own before the context is cleared: the context owns the exception
    // it returns, and clearing drops that hold.
    GRefPtr<JSCException> exception(jsc_context_get_exception(context()));
    jsc_context_clear_exception(context());
    ASSERT_TRUE(exception);
    // toString is undefined, so the string conversion fails: only the properties say what it was.
    EXPECT_EQ(PXJSUtil::stringWithJavascriptException(exception.get(), context()),
        "(unknown exception): {\n    \"code\" = 7;\n    \"toString\" = (undefined);\n}");

    // A thrown string has no properties, so the braces stay empty, just as for the plain string in
    // the table above.
    auto stringThrower = evaluate("(function() { throw 'just text'; })");
    ignored = adoptGRef(jsc_value_function_call(stringThrower.get(), G_TYPE_NONE));
    exception = GRefPtr<JSCException>(jsc_context_get_exception(context()));
    jsc_context_clear_exception(context());
    EXPECT_EQ(PXJSUtil::stringWithJavascriptException(exception.get(), context()), "just text: {\n}");
}

TEST_F(ScriptObjectTest, StringWithJSValueAndObjectWithJSValueRef)
{
    EXPECT_EQ(PXJSUtil::stringWithJSValue(evaluate("12.5").get()), "12.5");
    EXPECT_EQ(PXJSUtil::stringWithJSValue(evaluate("[1, 'a']").get()), "1,a");
    // Converting a Symbol to a string throws in script; the helper answers with no value instead
    // of an empty string.
    EXPECT_EQ(PXJSUtil::stringWithJSValue(evaluate("Symbol('s')").get()), std::nullopt);
    EXPECT_EQ(PXJSUtil::stringWithJSValue(nullptr), std::nullopt);
    EXPECT_TRUE(PXJSUtil::objectWithJSValueRef(nullptr, context()).isUndefined());
    EXPECT_EQ(PXJSUtil::objectWithJSValueRef(evaluate("[true, 'x']").get(), context()),
        Value(Value::Array { Value(true), Value("x") }));
}

} // namespace
