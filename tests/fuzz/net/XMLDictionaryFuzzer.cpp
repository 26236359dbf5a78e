// Any bytes as XML: parsed with the parser's defaults (the first byte chooses the automatic or
// the forced UTF-8 reading), then converted and serialised.
#include "TextChecks.h"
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
