/*
 * Turns a libxml2 element tree into plain data in two ways that must agree: as nested
 * dictionaries, built from the leaves up with a stack of frames on the heap, and as JSON text,
 * written in one pass along the tree's own links. Both give the same four keys in the same order,
 * so a change to one form needs the same change in the other. The tree is only read, and the
 * results hold copies of its text.
 */
#include "net/XMLDictionary.h"

#include "util/JSONText.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// Prefix "a" and name "b" give "a:b"; a default namespace has no prefix, so its elements keep the
// bare name.
std::string qualifiedName(const xmlNs* ns, const xmlChar* name)
{
    std::string result;
    if (ns && ns->prefix) {
        result = reinterpret_cast<const char*>(ns->prefix);
        result += ':';
    }
    if (name)
        result += reinterpret_cast<const char*>(name);
    return result;
}

bool isText(const xmlNode* node)
{
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

void appendContent(std::string& text, const xmlNode* node)
{
    if (node->content)
        text += reinterpret_cast<const char*>(node->content);
}

const char* textOf(const xmlChar* text)
{
    return text ? reinterpret_cast<const char*>(text) : "";
}

// An attribute's value: its text children joined (entity references are skipped).
std::string attributeValue(const xmlAttr* attribute)
{
    std::string value;
    const xmlNode* child = attribute->children;
    // A single text child is copied directly; several, as when an entity reference splits the
    // value, are joined.
    if (child && !child->next && isText(child) && child->content)
        value = reinterpret_cast<const char*>(child->content);
    else {
        for (; child; child = child->next) {
            if (isText(child))
                appendContent(value, child);
        }
    }
    return value;
}

Value::Dictionary attributesOf(const xmlNode* element)
{
    Value::Dictionary attributes;
    size_t count = 0;
    // libxml2 keeps namespace declarations in nsDef, not in properties, so they do not show up as
    // attributes.
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next)
        ++count;
    attributes.reserve(count);
    // Attribute names of one element are distinct in any well-formed document.
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next)
        attributes.append(qualifiedName(attribute->ns, attribute->name), Value(attributeValue(attribute)));
    return attributes;
}

size_t countChildElements(const xmlNode* element)
{
    size_t count = 0;
    for (const xmlNode* child = element->children; child; child = child->next)
        count += child->type == XML_ELEMENT_NODE;
    return count;
}

// One element still being read on dictionaryWithXMLElement's stack: nextChild is where to resume,
// and the last two fields collect finished children and text until finish() moves them out.
struct Frame {
    Frame(const xmlNode* element)
        : element(element)
        , nextChild(element->children)
    {
        childElements.reserve(countChildElements(element));
    }

    const xmlNode* element;
    const xmlNode* nextChild;
    Value::Array childElements;
    std::string text;
};

// Moves the frame's children and text into the result, so it must run once per frame, after the
// last child.
Value::Dictionary finish(Frame& frame)
{
    Value::Dictionary result;
    result.reserve(4);
    result.append("tag", Value(qualifiedName(frame.element->ns, frame.element->name)));
    result.append("attributes", Value(attributesOf(frame.element)));
    result.append("childElements", Value(std::move(frame.childElements)));
    result.append("text", Value(std::move(frame.text)));
    return result;
}

void appendJSONName(std::string& out, const xmlNs* ns, const xmlChar* name)
{
    if (ns && ns->prefix)
        appendJSONString(out, qualifiedName(ns, name));
    else
        appendJSONString(out, textOf(name));
}

// Everything of an element up to its first child: tag, attributes, and the opening of its
// child list.
void openJSONElement(std::string& out, const xmlNode* element)
{
    out += "{\"tag\":";
    appendJSONName(out, element->ns, element->name);
    out += ",\"attributes\":{";
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (attribute != element->properties)
            out += ',';
        appendJSONName(out, attribute->ns, attribute->name);
        out += ':';
        const xmlNode* child = attribute->children;
        if (child && !child->next && isText(child))
            appendJSONString(out, textOf(child->content));
        else
            appendJSONString(out, attributeValue(attribute));
    }
    out += "},\"childElements\":[";
}

// Closes the child list and writes the element's own text, which comes after its children.
void closeJSONElement(std::string& out, const xmlNode* element)
{
    out += "],\"text\":";
    // Empty text nodes are not counted, so a single non-empty text is written without a copy. With
    // "a" before a child element and "c" after it there are two, and "ac" is joined first.
    const xmlNode* onlyText = nullptr;
    size_t textCount = 0;
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (isText(child) && child->content && *child->content) {
            onlyText = child;
            ++textCount;
        }
    }
    if (textCount <= 1)
        appendJSONString(out, onlyText ? textOf(onlyText->content) : "");
    else {
        std::string text;
        for (const xmlNode* child = element->children; child; child = child->next) {
            if (isText(child))
                appendContent(text, child);
        }
        appendJSONString(out, text);
    }
    out += '}';
}

} // namespace

Value::Dictionary dictionaryWithXMLElement(const xmlNode* element)
{
    if (!element) {
        return Value::Dictionary { { "tag", Value("") }, { "attributes", Value(Value::Dictionary {}) },
            { "childElements", Value(Value::Array {}) }, { "text", Value("") } };
    }

    std::vector<Frame> stack;
    stack.reserve(32);
    stack.emplace_back(element);
    while (true) {
        Frame& frame = stack.back();
        const xmlNode* child = frame.nextChild;
        if (child) {
            // Advanced before the push below, which may reallocate the stack and leave frame
            // dangling.
            frame.nextChild = child->next;
            if (child->type == XML_ELEMENT_NODE)
                stack.emplace_back(child);
            else if (isText(child))
                appendContent(frame.text, child);
            continue;
        }
        // No child is left, so the element is complete. Its data is moved out before the frame is
        // popped, then handed to the parent, or returned when this was the starting element.
        Value::Dictionary done = finish(frame);
        stack.pop_back();
        if (stack.empty())
            return done;
        stack.back().childElements.push_back(Value(std::move(done)));
    }
}

std::string jsonTextWithXMLElement(const xmlNode* element)
{
    if (!element)
        return R"({"tag":"","attributes":{},"childElements":[],"text":""})";

    std::string out;
    // Walks the tree by its links: down to the first child element, on to the next sibling
    // element, back up to the parent once a child list ends. No stack, so depth is free.
    const xmlNode* node = element;
    openJSONElement(out, node);
    const xmlNode* next = node->children;
    while (true) {
        while (next && next->type != XML_ELEMENT_NODE)
            next = next->next;
        if (next) {
            // A freshly opened list ends in "[" and a finished child in "}", so the last character
            // tells whether a sibling came before and a comma is due.
            if (out.back() != '[')
                out += ',';
            node = next;
            openJSONElement(out, node);
            next = node->children;
            continue;
        }
        closeJSONElement(out, node);
        // Tested before moving on, so the starting element's own siblings and parent are not
        // visited even when it lies inside a larger tree.
        if (node == element)
            return out;
        // Resumes in the parent's list, just after the child that closed; the loop then opens the
        // next element there or closes the parent too.
        next = node->next;
        node = node->parent;
    }
}
