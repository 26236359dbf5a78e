/*
 * Flattens a dictionary of script values into a list of named form fields, and separately turns
 * such a list into a URL-encoded body. appendDictionary and appendFields call each other, building
 * the bracketed name on the way down and adding a field only at a plain value. Names and values
 * stay unescaped in the list; urlEncodedForm escapes them when it joins them.
 */
#include "net/FormEncoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace {

void appendFields(std::vector<FormField>& fields, const std::string& name, const Value& value);

// A null prefix marks the top level, where a key is used as it stands. For example { b: { y: 1, x:
// [2, 3] } } gives b[x][] = 2, b[x][] = 3, b[y] = 1. An empty dictionary adds no field.
void appendDictionary(std::vector<FormField>& fields, const std::string* prefix, const Value::Dictionary& dictionary)
{
    std::vector<const Value::Dictionary::Entry*> entries;
    entries.reserve(dictionary.size());
    for (const auto& entry : dictionary)
        entries.push_back(&entry);
    // std::string compares bytes as unsigned char: ordinal order of the UTF-8 text.
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* entry : entries)
        appendFields(fields, prefix ? *prefix + "[" + entry->first + "]" : entry->first, entry->second);
}

// Rounds down so that times before 1970 land in the right second: -0.5 becomes -1 and prints
// 23:59:59 of the day before, where a plain cast would give 0. gmtime_r yields UTC, which the
// fixed +0000 relies on.
std::string textForDate(Value::Date date)
{
    // The way a date prints in a form elsewhere: "2024-05-01 12:00:00 +0000".
    auto seconds = static_cast<time_t>(std::floor(date.secondsSince1970));
    struct tm parts { };
    gmtime_r(&seconds, &parts);
    char text[64];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

void appendFields(std::vector<FormField>& fields, const std::string& name, const Value& value)
{
    switch (value.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
        // No value differs from an empty string: urlEncodedForm writes the first as "name" and the
        // second as "name=".
        fields.push_back({ name, std::nullopt });
        return;
    case Value::Type::Boolean:
        fields.push_back({ name, value.asBoolean() ? "1" : "0" });
        return;
    case Value::Type::Number:
        fields.push_back({ name, formTextForNumber(value.asNumber()) });
        return;
    case Value::Type::String:
        fields.push_back({ name, value.asString() });
        return;
    case Value::Type::Bytes:
        fields.push_back({ name, value.description() });
        return;
    case Value::Type::Date:
        fields.push_back({ name, textForDate(value.asDate()) });
        return;
    case Value::Type::Array: {
        // Items share one name without an index, so only their order tells them apart. A
        // dictionary inside the array continues it as name[][key].
        std::string itemName = name + "[]";
        for (const Value& item : value.asArray())
            appendFields(fields, itemName, item);
        return;
    }
    case Value::Type::Dictionary:
        appendDictionary(fields, &name, value.asDictionary());
        return;
    }
}

bool staysUnescaped(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~' || c == '/' || c == '?';
}

} // namespace

std::vector<FormField> formFieldsFromDictionary(const Value::Dictionary& dictionary)
{
    std::vector<FormField> fields;
    appendDictionary(fields, nullptr, dictionary);
    return fields;
}

std::string formEscapedString(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // Unsigned, so that a byte of 0x80 or more gives a valid index into digits: 0xC3 splits
        // into 12 and 3 and becomes %C3.
        auto byte = static_cast<unsigned char>(c);
        if (staysUnescaped(byte)) {
            escaped += c;
            continue;
        }
        escaped += '%';
        escaped += digits[byte >> 4];
        escaped += digits[byte & 15];
    }
    return escaped;
}

std::string urlEncodedForm(const std::vector<FormField>& fields)
{
    std::string body;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FormField& field = fields[i];
        if (i)
            body += '&';
        body += formEscapedString(field.name);
        if (field.value) {
            body += '=';
            body += formEscapedString(*field.value);
        }
    }
    return body;
}

std::string formTextForNumber(double number)
{
    // The bound keeps the cast within the range of long long, and the finite test comes first to
    // keep infinities out. So 3.0 gives "3", while 1e18 goes on to to_chars and gives "1e+18".
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 1e18) {
        if (number == 0)
            return "0"; // also for -0
        return std::to_string(static_cast<long long>(number));
    }
    // The shortest form of a double takes at most 24 characters, so the buffer suffices; to_chars
    // writes no terminating zero, hence the end pointer.
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, number);
    return std::string(text, result.ptr);
}
