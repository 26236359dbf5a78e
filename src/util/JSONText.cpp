#include "util/JSONText.h"

#include <cmath>
#include <cstdio>
#include <glib.h>

namespace {

bool appendString(std::string& out, const std::string& text)
{
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr))
        return false;
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else
                out += static_cast<char>(c);
        }
    }
    out += '"';
    return true;
}

bool appendNumber(std::string& out, double number)
{
    if (!std::isfinite(number))
        return false;
    char buffer[32];
    if (number == std::trunc(number) && std::fabs(number) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", number);
    else
        std::snprintf(buffer, sizeof buffer, "%.17g", number);
    out += buffer;
    return true;
}

// Iterative, so that a deep tree cannot overflow the stack.
bool appendValue(std::string& out, const Value& root)
{
    struct Frame {
        const Value* container;
        size_t next;
    };
    std::vector<Frame> stack;
    auto open = [&](const Value& value) -> bool {
        switch (value.type()) {
        case Value::Type::Null:
            out += "null";
            return true;
        case Value::Type::Boolean:
            out += value.asBoolean() ? "true" : "false";
            return true;
        case Value::Type::Number:
            return appendNumber(out, value.asNumber());
        case Value::Type::String:
            return appendString(out, value.asString());
        case Value::Type::Array:
            out += '[';
            stack.push_back({ &value, 0 });
            return true;
        case Value::Type::Dictionary:
            out += '{';
            stack.push_back({ &value, 0 });
            return true;
        case Value::Type::Undefined:
        case Value::Type::Bytes:
        case Value::Type::Date:
            return false;
        }
        return false;
    };
    if (!open(root))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const Value& container = *frame.container;
        size_t index = frame.next++;
        if (container.isArray()) {
            const auto& array = container.asArray();
            if (index == array.size()) {
                out += ']';
                stack.pop_back();
                continue;
            }
            if (index)
                out += ',';
            if (!open(array[index]))
                return false;
            continue;
        }
        const auto& dictionary = container.asDictionary();
        if (index == dictionary.size()) {
            out += '}';
            stack.pop_back();
            continue;
        }
        if (index)
            out += ',';
        const auto& entry = *(dictionary.begin() + static_cast<std::ptrdiff_t>(index));
        if (!appendString(out, entry.first))
            return false;
        out += ':';
        if (!open(entry.second))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> jsonTextFromValue(const Value& value)
{
    std::string out;
    if (!appendValue(out, value))
        return std::nullopt;
    return out;
}
