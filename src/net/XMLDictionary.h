#pragma once

#include "util/Value.h"

#include <libxml/tree.h>

// An element and everything below it as plain data: a dictionary with exactly "tag",
// "attributes" (name → value), "childElements" (array of such dictionaries) and "text" (the
// element's own text and CDATA children joined). Comments, processing instructions and
// references to entities declared in the document's DTD are skipped; predefined entities and
// character references arrive resolved. Works without recursion, so depth costs no stack.
Value::Dictionary dictionaryWithXMLElement(const xmlNode* element);
