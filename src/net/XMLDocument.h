#pragma once

#include <libxml/tree.h>
#include <memory>
#include <span>
#include <string>

struct XMLDocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XMLDocumentPtr = std::unique_ptr<xmlDoc, XMLDocumentDeleter>;

// A text the parser allocated (xmlNodeGetContent, xmlNodeListGetString, dumps).
struct XMLTextDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XMLTextPtr = std::unique_ptr<xmlChar, XMLTextDeleter>;

// Parses with the parser's default options. With an encoding the bytes are read in it whatever
// the document declares; without one the parser detects it (byte-order mark, declaration, UTF-8).
// On failure returns null and fills errorDescription with the parser's first error; the parser
// never writes to the console.
XMLDocumentPtr parseXMLDocument(std::span<const uint8_t> bytes, const char* encoding, std::string& errorDescription);

// The whole document as compact UTF-8 XML text (no indentation added).
std::string serializeXMLDocument(xmlDoc*);
