#include "net/XMLDictionary.h"

#include <string>
#include <utility>
#include <vector>

namespace {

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

Value::Dictionary attributesOf(const xmlNode* element)
{
    Value::Dictionary attributes;
    size_t count = 0;
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next)
        ++count;
    attributes.reserve(count);
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        std::string value;
        const xmlNode* child = attribute->children;
        if (child && !child->next && isText(child) && child->content)
            value = reinterpret_cast<const char*>(child->content);
        else {
            for (; child; child = child->next) {
                if (isText(child))
                    appendContent(value, child);
            }
        }
        // Attribute names of one element are distinct in any well-formed document.
        attributes.append(qualifiedName(attribute->ns, attribute->name), Value(std::move(value)));
    }
    return attributes;
}

size_t countChildElements(const xmlNode* element)
{
    size_t count = 0;
    for (const xmlNode* child = element->children; child; child = child->next)
        count += child->type == XML_ELEMENT_NODE;
    return count;
}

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
            frame.nextChild = child->next;
            if (child->type == XML_ELEMENT_NODE)
                stack.emplace_back(child);
            else if (isText(child))
                appendContent(frame.text, child);
            continue;
        }
        Value::Dictionary done = finish(frame);
        stack.pop_back();
        if (stack.empty())
            return done;
        stack.back().childElements.push_back(Value(std::move(done)));
    }
}
