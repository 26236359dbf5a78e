/*
 * Checks that an XML element turns into the same plain tree by two routes:
 * dictionaryWithXMLElement builds a Value, and jsonTextWithXMLElement writes JSON text straight
 * from the nodes. One case table feeds both routes, so an expected Value is compared with the
 * first and its serialised text with the second. Separate tests cover ownership, depth and inner
 * elements, and the last two look at parsing and serialising alone. The document has to stay alive
 * while its nodes are being walked, but the converted result has to outlive it.
 */
#include "NetTestSupport.h"
#include "net/XMLDictionary.h"
#include "net/XMLDocument.h"
#include "util/JSONText.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

namespace {

// A failed parse is recorded here with the parser's message but does not stop the test, so callers
// assert on the pointer before they use it.
XMLDocumentPtr parse(const std::string& xml)
{
    std::string error;
    XMLDocumentPtr document
        = parseXMLDocument({ reinterpret_cast<const uint8_t*>(xml.data()), xml.size() }, nullptr, error);
    EXPECT_TRUE(document) << error;
    return document;
}

// The document is freed when this returns, so the dictionary handed back must not refer to its
// nodes.
Value::Dictionary convert(const std::string& xml)
{
    std::string error;
    XMLDocumentPtr document
        = parseXMLDocument({ reinterpret_cast<const uint8_t*>(xml.data()), xml.size() }, nullptr, error);
    EXPECT_TRUE(document) << error;
    // A failed parse gives an empty dictionary; the caller's comparison then fails as well, next
    // to the message recorded above.
    if (!document)
        return {};
    return dictionaryWithXMLElement(xmlDocGetRootElement(document.get()));
}

// The keys go in as tag, attributes, childElements, text. KeysAreExactlyTheFour expects that order
// from the converter, and the JSON test compares text byte by byte, so keep the order here.
Value element(std::string tag, Value::Dictionary attributes, Value::Array children, std::string text)
{
    return Value(Value::Dictionary {
        { "tag", Value(std::move(tag)) },
        { "attributes", Value(std::move(attributes)) },
        { "childElements", Value(std::move(children)) },
        { "text", Value(std::move(text)) },
    });
}

struct ConversionCase {
    const char* name;
    std::string xml;
    Value expected;
};

// The text of an element is the join of its own direct pieces: "hi", a child, then "there" gives
// "hithere", while a child's text stays in the child. Comments and processing instructions add
// nothing. Character references are resolved, so "&#65;" gives "A", but an entity declared in the
// DTD is dropped: "1&e;2" gives "12". XML line-end rules turn "\r\n" into a single "\n".
const ConversionCase s_cases[] = {
    { "attribute, text around an empty child", "<a x=\"1\">hi<b/>there</a>",
        element("a", { { "x", Value("1") } }, { element("b", {}, {}, "") }, "hithere") },
    { "empty element", "<e/>", element("e", {}, {}, "") },
    { "entities resolved in text and attributes", "<a q=\"&amp;&lt;&#65;\">&amp;&#x263A;</a>",
        element("a", { { "q", Value("&<A") } }, {}, "&\xE2\x98\xBA") },
    { "comment between texts", "<a>one<!-- c -->two<?pi x?>three</a>", element("a", {}, {}, "onetwothree") },
    { "namespace prefix kept", "<ns:item xmlns:ns=\"urn:x\" ns:k=\"v\"/>",
        element("ns:item", { { "ns:k", Value("v") } }, {}, "") },
    { "CDATA arrives as text", "<a>x<![CDATA[<y>&]]>z</a>", element("a", {}, {}, "x<y>&z") },
    { "whitespace kept untrimmed", "<a>\n  <b> t </b>\n</a>",
        element("a", {}, { element("b", {}, {}, " t ") }, "\n  \n") },
    { "children in document order, text stays with its element", "<r><c n=\"1\">one</c><d/><c n=\"2\">two</c></r>",
        element("r", {},
            { element("c", { { "n", Value("1") } }, {}, "one"), element("d", {}, {}, ""),
                element("c", { { "n", Value("2") } }, {}, "two") },
            "") },
    { "attributes in document order", "<a z=\"1\" a=\"2\" m=\"3\"/>",
        element("a", { { "z", Value("1") }, { "a", Value("2") }, { "m", Value("3") } }, {}, "") },
    { "characters JSON must escape, in attributes and text",
        "<a q='say \"hi\"' b=\"back\\slash\">tab\there\r\nquote\" &#x5C;</a>",
        element("a", { { "q", Value("say \"hi\"") }, { "b", Value("back\\slash") } }, {}, "tab\there\nquote\" \\") },
    { "text split around children", "<p>a<b/>b<c/>c</p>",
        element("p", {}, { element("b", {}, {}, ""), element("c", {}, {}, "") }, "abc") },
    { "DTD entity references are skipped", "<!DOCTYPE a [<!ENTITY e \"EE\">]><a v=\"1&e;2\">x&e;y</a>",
        element("a", { { "v", Value("12") } }, {}, "xy") },
};

// gtest files the parameterised tests under XML/XMLConversion, so the plain tests named
// XMLConversion further down form a separate suite.
class XMLConversion : public testing::TestWithParam<ConversionCase> { };

TEST_P(XMLConversion, GivesPlainData)
{
    // The second conversion only runs on failure, to print what was really produced.
    EXPECT_EQ(Value(convert(GetParam().xml)), GetParam().expected) << Value(convert(GetParam().xml)).description();
}

// The page receives the same data written straight as JSON; it must read back as the same value.
TEST_P(XMLConversion, JSONTextIsTheSameData)
{
    XMLDocumentPtr document = parse(GetParam().xml);
    ASSERT_TRUE(document);
    std::string json = jsonTextWithXMLElement(xmlDocGetRootElement(document.get()));
    // Text equality also pins the order of keys and attributes and the way characters are escaped.
    // "(none)" stands in when the expected value can't be serialised, and no JSON text equals it.
    EXPECT_EQ(json, jsonTextFromValue(GetParam().expected).value_or("(none)"));
    EXPECT_EQ(valueFromJSONText(json).value_or(Value()), GetParam().expected) << json;
}

// gtest test names may hold only letters, digits and underscores, while the case names have spaces
// and commas, so naming is left to the generator passed last.
INSTANTIATE_TEST_SUITE_P(XML, XMLConversion, testing::ValuesIn(s_cases), nettest::CaseName());

TEST(XMLConversion, KeysAreExactlyTheFour)
{
    Value::Dictionary root = convert("<a/>");
    std::vector<std::string> keys;
    for (const auto& entry : root)
        keys.push_back(entry.first);
    // A vector comparison checks the order as well as the set: a missing, extra or moved key
    // fails.
    EXPECT_EQ(keys, (std::vector<std::string> { "tag", "attributes", "childElements", "text" }));
}

TEST(XMLConversion, ResultOwnsItsParts)
{
    std::string error;
    std::string xml = "<a k=\"v\"><b>t</b></a>";
    XMLDocumentPtr document
        = parseXMLDocument({ reinterpret_cast<const uint8_t*>(xml.data()), xml.size() }, nullptr, error);
    Value::Dictionary root = dictionaryWithXMLElement(xmlDocGetRootElement(document.get()));
    // Freeing the document before the first read is the point of the test: a result that still
    // pointed into the nodes would now read freed memory.
    document.reset();
    EXPECT_EQ(root.find("childElements")->asArray()[0].asDictionary().find("text")->asString(), "t");
    EXPECT_EQ(root.find("attributes")->asDictionary().find("k")->asString(), "v");
}

TEST(XMLConversion, DeepTreeNeedsNoRecursion)
{
    // Built in memory, past what the parser accepts, to show depth costs no native stack.
    constexpr int depth = 3000;
    XMLDocumentPtr document(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* node = xmlNewNode(nullptr, BAD_CAST "n");
    xmlDocSetRootElement(document.get(), node);
    // Starts at 1 because the root is already the first level, which gives 3000 nested elements.
    // Each node is linked into the tree, so the document frees it.
    for (int i = 1; i < depth; ++i)
        node = xmlNewChild(node, nullptr, BAD_CAST "n", nullptr);
    xmlNodeAddContent(node, BAD_CAST "leaf");

    Value::Dictionary root = dictionaryWithXMLElement(xmlDocGetRootElement(document.get()));
    // Walks down by pointer, so no level is copied on the way; count starts at 1 for the root.
    const Value::Dictionary* level = &root;
    int count = 1;
    while (!level->find("childElements")->asArray().empty()) {
        level = &level->find("childElements")->asArray()[0].asDictionary();
        ++count;
    }
    EXPECT_EQ(count, depth);
    EXPECT_EQ(level->find("text")->asString(), "leaf");

    std::string json = jsonTextWithXMLElement(xmlDocGetRootElement(document.get()));
    // Moved, not copied: copying a value is recursive.
    EXPECT_EQ(json, jsonTextFromValue(Value(std::move(root))).value_or("(none)"));
}

TEST(XMLConversion, JSONTextOfAnInnerElementStopsAtThatElement)
{
    XMLDocumentPtr document = parse("<r><a k=\"1\"><b>in</b></a><after/></r>");
    ASSERT_TRUE(document);
    // There is no whitespace after <r>, so the first child is the element <a> and not a text node.
    // Its sibling <after/> must not show up in the text, and "in" belongs to <b>, which leaves the
    // text of <a> empty.
    const xmlNode* inner = xmlDocGetRootElement(document.get())->children;
    EXPECT_EQ(jsonTextWithXMLElement(inner),
        R"({"tag":"a","attributes":{"k":"1"},"childElements":[{"tag":"b","attributes":{},"childElements":[],"text":"in"}],"text":""})");
    // A null element is accepted by both routes, and they must agree on what it gives.
    EXPECT_EQ(jsonTextWithXMLElement(nullptr), jsonTextFromValue(Value(dictionaryWithXMLElement(nullptr))));
}

TEST(XMLDocumentParse, TooDeepDocumentIsAParseErrorWithItsReason)
{
    std::string xml;
    for (int i = 0; i < 400; ++i)
        xml += "<d>";
    // The tags are balanced, so nesting is the only thing left for the parser to reject.
    for (int i = 0; i < 400; ++i)
        xml += "</d>";
    std::string error;
    EXPECT_FALSE(parseXMLDocument({ reinterpret_cast<const uint8_t*>(xml.data()), xml.size() }, nullptr, error));
    // Looks for the reason in the message, so a failure from another cause would not pass.
    EXPECT_NE(error.find("depth"), std::string::npos) << error;
}

TEST(XMLDocumentParse, SerialisesCompactUTF8)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"1\"><b>\xE9</b></a>";
    std::string error;
    XMLDocumentPtr document
        = parseXMLDocument({ reinterpret_cast<const uint8_t*>(xml.data()), xml.size() }, nullptr, error);
    ASSERT_TRUE(document) << error;
    std::string text = serializeXMLDocument(document.get());
    // Byte E9 is é in ISO-8859-1 and becomes the two bytes C3 A9 in UTF-8.
    EXPECT_NE(text.find("<a x=\"1\"><b>\xC3\xA9</b></a>"), std::string::npos) << text;
    // A newline followed by a space would mean indentation; a bare newline after the XML
    // declaration is allowed.
    EXPECT_EQ(text.find("\n "), std::string::npos) << "no indentation";
}

} // namespace
