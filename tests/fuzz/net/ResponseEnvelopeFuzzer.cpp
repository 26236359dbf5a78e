// Any response body: one document or one error text, never a crash, a hang or a read outside it.
#include "TextChecks.h"
#include "net/PWinapp_Serializer.h"
#include "net/XMLDictionary.h"

#include <cstdlib>
#include <glib.h>
#include <libxml/tree.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<std::string> error;
    XMLDocumentPtr document = PWinapp_Serializer::deserializeResponse({ data, size }, error);
    if (document) {
        if (error)
            abort(); // success leaves the error untouched
        Value::Dictionary root = dictionaryWithXMLElement(xmlDocGetRootElement(document.get()));
        if (root.size() != 4)
            abort();
        checkTexts(Value(std::move(root)));
        checkTexts(Value(serializeXMLDocument(document.get())));
    } else if (size && !error) {
        abort(); // only an empty body fails without a text
    } else if (error) {
        checkTexts(Value(*error));
    }
    return 0;
}
