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
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        std::string value;
        for (const xmlNode* child = attribute->children; child; child = child->next) {
            if (isText(child))
                appendContent(value, child);
        }
        attributes.set(qualifiedName(attribute->ns, attribute->name), Value(std::move(value)));
    }
    return attributes;
}

struct Frame {
    const xmlNode* element;
    const xmlNode* nextChild;
    Value::Array childElements;
    std::string text;
};

Value::Dictionary finish(Frame& frame)
{
    // Entries are moved in one by one: an initializer list would copy the whole subtree.
    Value::Dictionary result;
    result.set("tag", Value(qualifiedName(frame.element->ns, frame.element->name)));
    result.set("attributes", Value(attributesOf(frame.element)));
    result.set("childElements", Value(std::move(frame.childElements)));
    result.set("text", Value(std::move(frame.text)));
    return result;
}

} // namespace

Value::Dictionary dictionaryWithXMLElement(const xmlNode* element)
{
    if (!element) {
        return Value::Dictionary { { "tag", Value("") }, { "attributes", Value(Value::Dictionary { }) },
            { "childElements", Value(Value::Array { }) }, { "text", Value("") } };
    }

    std::vector<Frame> stack;
    stack.push_back({ element, element->children, { }, { } });
    while (true) {
        Frame& frame = stack.back();
        const xmlNode* child = frame.nextChild;
        if (child) {
            frame.nextChild = child->next;
            if (child->type == XML_ELEMENT_NODE)
                stack.push_back({ child, child->children, { }, { } });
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
