// Any bytes as XML: parsed with the parser's defaults (the first byte chooses the automatic or
// the forced UTF-8 reading), then converted and serialised.
#include "net/XMLDictionary.h"
#include "net/XMLDocument.h"
#include "util/JSONText.h"

#include <cstdlib>
#include <glib.h>
#include <libxml/tree.h>
#include <string>

namespace {

void checkShape(const Value& element)
{
    const Value::Dictionary& dictionary = element.asDictionary();
    if (dictionary.size() != 4 || !dictionary.find("tag")->isString() || !dictionary.find("text")->isString()
        || !dictionary.find("attributes")->isDictionary())
        abort();
    for (const Value& child : dictionary.find("childElements")->asArray())
        checkShape(child);
}

} // namespace

// Every text handed on must be valid UTF-8 (NUL aside, which is plain ASCII from the body).
static void checkTexts(const Value& value)
{
    auto valid = [](std::string text) {
        for (char& c : text)
            c = c ? c : ' ';
        return g_utf8_validate_len(text.data(), text.size(), nullptr);
    };
    if (value.isString() && !valid(value.asString()))
        abort();
    if (value.isArray()) {
        for (const Value& item : value.asArray())
            checkTexts(item);
    }
    if (value.isDictionary()) {
        for (const auto& [key, item] : value.asDictionary()) {
            if (!valid(key))
                abort();
            checkTexts(item);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!size)
        return 0;
    const char* encoding = data[0] & 1 ? "UTF-8" : nullptr;
    std::string error;
    XMLDocumentPtr document = parseXMLDocument({ data + 1, size - 1 }, encoding, error);
    if (!document) {
        if (error.empty())
            abort();
        return 0;
    }
    Value root(dictionaryWithXMLElement(xmlDocGetRootElement(document.get())));
    checkShape(root);
    checkTexts(root);
    // The JSON written straight from the tree is exactly the JSON of the converted data.
    if (jsonTextWithXMLElement(xmlDocGetRootElement(document.get())) != jsonTextFromValue(root))
        abort();
    checkTexts(Value(serializeXMLDocument(document.get())));
    return 0;
}
