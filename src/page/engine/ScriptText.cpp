#include "page/engine/ScriptText.h"

#include "util/GUniquePtr.h"
#include "util/UTF8.h"

#include <cstdint>
#include <glib.h>
#include <optional>

namespace {

constexpr char32_t s_replacementCharacter = 0xFFFD;

// How many UTF-16 code units the UTF-8 text stands for.
size_t utf16Length(std::string_view text)
{
    size_t length = 0;
    for (char byte : text) {
        auto unit = static_cast<uint8_t>(byte);
        if ((unit & 0xC0) != 0x80)
            ++length;
        if (unit >= 0xF0)
            ++length;
    }
    return length;
}

bool isHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The four hex digits at `at`, or none.
std::optional<char32_t> hexUnit(std::string_view text, size_t at)
{
    if (at + 4 > text.size())
        return std::nullopt;
    char32_t unit = 0;
    for (size_t i = at; i < at + 4; ++i) {
        int digit = g_ascii_xdigit_value(text[i]);
        if (digit < 0)
            return std::nullopt;
        unit = (unit << 4) | static_cast<char32_t>(digit);
    }
    return unit;
}

// The text of a JSON string literal as the engine writes one: lone surrogates and control
// characters as \u escapes, everything else as UTF-8.
std::string textOfJSONString(std::string_view json)
{
    std::string out;
    if (json.size() < 2 || json.front() != '"' || json.back() != '"')
        return out;
    json = json.substr(1, json.size() - 2);
    out.reserve(json.size());
    size_t index = 0;
    while (index < json.size()) {
        char character = json[index];
        if (character != '\\' || index + 1 >= json.size()) {
            out += character;
            ++index;
            continue;
        }
        char escaped = json[index + 1];
        index += 2;
        switch (escaped) {
        case 'b':
            out += '\b';
            continue;
        case 'f':
            out += '\f';
            continue;
        case 'n':
            out += '\n';
            continue;
        case 'r':
            out += '\r';
            continue;
        case 't':
            out += '\t';
            continue;
        case 'u':
            break;
        default:
            out += escaped;
            continue;
        }
        auto unit = hexUnit(json, index);
        if (!unit) {
            appendUTF8(out, s_replacementCharacter);
            continue;
        }
        index += 4;
        if (isHighSurrogate(*unit) && index + 6 <= json.size() && json[index] == '\\' && json[index + 1] == 'u') {
            auto low = hexUnit(json, index + 2);
            if (low && isLowSurrogate(*low)) {
                index += 6;
                appendUTF8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
                continue;
            }
        }
        appendUTF8(out, isHighSurrogate(*unit) || isLowSurrogate(*unit) ? s_replacementCharacter : *unit);
    }
    return out;
}

// GLib's UTF-8 checks stop at NUL, which is a valid character in a script string: check and
// repair the text piece by piece between NULs.
std::string validUTF8(std::string_view text)
{
    std::string result;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\0', start);
        size_t length = (end == std::string_view::npos ? text.size() : end) - start;
        const char* piece = text.data() + start;
        if (g_utf8_validate_len(piece, length, nullptr))
            result.append(piece, length);
        else {
            GUniquePtr<char> valid(g_utf8_make_valid(piece, static_cast<gssize>(length)));
            result += valid.get();
        }
        if (end == std::string_view::npos)
            return result;
        result += '\0';
        start = end + 1;
    }
}

} // namespace

std::string textOfScriptString(JSCValue* value)
{
    if (!value || !jsc_value_is_string(value))
        return {};
    auto bytes = adoptGRef(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    std::string text = data ? std::string(data, size) : std::string();

    // The common case: the engine's UTF-8 covers every code unit of the string.
    auto lengthValue = adoptGRef(jsc_value_object_get_property(value, "length"));
    double length = jsc_value_to_double(lengthValue.get());
    if (length == static_cast<double>(utf16Length(text)))
        return text;

    // Its JSON form writes lone surrogates as escapes and is made by the engine itself, so no
    // page code (a replaced prototype method) takes part.
    GUniquePtr<char> json(jsc_value_to_json(value, 0));
    jsc_context_clear_exception(jsc_value_get_context(value));
    return json ? textOfJSONString(json.get()) : text;
}

GRefPtr<JSCValue> scriptStringOfText(JSCContext* context, std::string_view text)
{
    std::string valid = validUTF8(text);
    auto bytes = adoptGRef(g_bytes_new(valid.data(), valid.size()));
    return adoptGRef(jsc_value_new_string_from_bytes(context, bytes.get()));
}
