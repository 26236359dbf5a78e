#pragma once

#include "util/Value.h"

#include <libxml/tree.h>
#include <string>

// An element and everything below it as plain data: a dictionary with exactly "tag",
// "attributes" (name → value), "childElements" (array of such dictionaries) and "text" (the
// element's own text and CDATA children joined). Comments, processing instructions and
// references to entities declared in the document's DTD are skipped; predefined entities and
// character references arrive resolved. Works without recursion, so depth costs no stack.
Value::Dictionary dictionaryWithXMLElement(const xmlNode* element);

// The same plain data written straight as JSON text, identical to jsonTextFromValue of
// dictionaryWithXMLElement but without building the tree in between: for handing a large
// answer to the page, whose engine parses JSON natively. Relies on the XML library's
// guarantee that every text in the tree is UTF-8.
std::string jsonTextWithXMLElement(const xmlNode* element);
