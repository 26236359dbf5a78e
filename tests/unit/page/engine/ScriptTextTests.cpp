/*
 * Sends the texts of oddTexts() through the readers that turn script strings into UTF-8: directly,
 * by string conversion, as field, array element and object key. Lone surrogates, embedded NULs and
 * megabyte lengths must arrive whole on each route. Two further tests check that surrogate halves
 * in separate strings are not joined and that page changes to built-ins do not affect reading.
 */
#include "page/engine/ScriptText.h"

#include "EngineFixture.h"
#include "OddTexts.h"
#include "page/engine/PXJSUtil.h"
#include "page/engine/ValueJSC.h"

namespace {

class ScriptTextTest : public EngineFixture { };

// Short enough to read in a failure message.
std::string shown(const std::string& text)
{
    // Text over 64 bytes is represented by its first 32 bytes and its size, so a lost end shows in
    // the count: 1 MB followed by a lone surrogate is 1048576 + 3 = 1048579 bytes.
    return text.size() > 64 ? text.substr(0, 32) + "... (" + std::to_string(text.size()) + " bytes)" : text;
}

TEST_F(ScriptTextTest, PageTextArrivesWholeThroughEveryReader)
{
    for (auto& text : oddTexts()) {
        SCOPED_TRACE(text.name);
        auto string = evaluate(text.script.c_str());
        EXPECT_EQ(shown(textOfScriptString(string.get())), shown(text.expected)) << "the string itself";
        EXPECT_EQ(shown(PXJSUtil::stringWithJSValue(string.get()).value_or("(none)")), shown(text.expected))
            << "the string conversion";

        // The parentheses make the braces an object literal rather than a block.
        auto object = valueFromJSCValue(evaluate(("({ field: " + text.script + " })").c_str()).get());
        ASSERT_TRUE(object.isDictionary());
        auto* field = object.asDictionary().find("field");
        ASSERT_TRUE(field && field->isString());
        EXPECT_EQ(shown(field->asString()), shown(text.expected)) << "an object field";

        auto array = valueFromJSCValue(evaluate(("[" + text.script + "]").c_str()).get());
        ASSERT_TRUE(array.isArray() && array.asArray().size() == 1 && array.asArray()[0].isString());
        EXPECT_EQ(shown(array.asArray()[0].asString()), shown(text.expected)) << "an array element";

        auto strings = PXJSUtil::arrayFromWebScriptObject(evaluate(("[" + text.script + "]").c_str()).get());
        ASSERT_TRUE(strings && strings->size() == 1);
        EXPECT_EQ(shown(strings->front()), shown(text.expected)) << "an array of strings";

        // The square brackets make a computed key, so the script expression itself supplies the
        // property name, NUL and lone surrogates included.
        auto keyed = valueFromJSCValue(evaluate(("({ [" + text.script + "]: 1 })").c_str()).get());
        ASSERT_TRUE(keyed.isDictionary() && keyed.asDictionary().size() == 1);
        EXPECT_EQ(shown(keyed.asDictionary().begin()->first), shown(text.expected)) << "an object key";
    }
}

TEST_F(ScriptTextTest, APairSplitAcrossTwoFieldsIsTwoLoneHalves)
{
    // Put side by side, the two halves would form one character. Being in different strings, they
    // must become U+FFFD separately.
    auto object = valueFromJSCValue(evaluate("({ first: 'a\\uD83D', second: '\\uDE00b' })").get());
    ASSERT_TRUE(object.isDictionary());
    EXPECT_EQ(object.asDictionary().find("first")->asString(), "a\xEF\xBF\xBD");
    // The literal is split because a hex escape takes as many hex digits as follow, and "b" is
    // one: \xBDb would be read as a single escape.
    EXPECT_EQ(object.asDictionary().find("second")->asString(),
        "\xEF\xBF\xBD"
        "b");
}

TEST_F(ScriptTextTest, AReplacedPrototypeTakesNoPartInReading)
{
    // A reader that went through one of these replaced functions would return "page" in place of
    // the text. They are replaced before the string is made and read.
    evaluate("String.prototype.toWellFormed = function () { return 'page'; };"
             "String.prototype.toJSON = function () { return 'page'; };"
             "JSON.stringify = function () { return '\"page\"'; };");
    auto string = evaluate("'a\\uD83Db'");
    EXPECT_EQ(textOfScriptString(string.get()),
        "a\xEF\xBF\xBD"
        "b");
}

} // namespace
