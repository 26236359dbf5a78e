/*
 * Turns a Value tree into nested GVariants and back. encode() picks the GVariant type from the
 * kind of value and decode() picks the kind from the type alone, so the two must change together.
 * Both recurse with a depth that is 0 at the root, and both apply the same limits: encode()
 * replaces what is over them with undefined, while decode() stops with an error that is passed up
 * to the caller. The string helpers above them also serve payloads that hold no Value.
 */
#include "wire/ValueVariant.h"

#include "util/GUniquePtr.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

GVariant* newStringVariant(std::string_view text)
{
    const char* end = nullptr;
    // Validation with a length also fails on a NUL inside the text, so such text takes the repair
    // below. The copy is needed because a string_view need not end in NUL.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end) && end == text.data() + text.size())
        return g_variant_new_take_string(g_strndup(text.data(), text.size()));
    GUniquePtr<char> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return g_variant_new_string(valid.get());
}

GVariant* newTextVariant(std::string_view text)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
    size_t start = 0;
    while (true) {
        size_t end = text.find('\0', start);
        // At the last piece end is npos, and substr cuts the overlong length to what is left.
        // "a\0b" gives "a" and "b"; a NUL at the end gives a last empty piece, and empty text
        // gives one empty piece.
        g_variant_builder_add_value(&builder, newStringVariant(text.substr(start, end - start)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return g_variant_builder_end(&builder);
}

std::string textFromTextVariant(GVariant* pieces)
{
    std::string text;
    size_t count = g_variant_n_children(pieces);
    for (size_t i = 0; i < count; ++i) {
        GRefPtr<GVariant> piece = adoptGRef(g_variant_get_child_value(pieces, i));
        gsize length = 0;
        const char* data = g_variant_get_string(piece.get(), &length);
        // The NUL goes before each piece but the first, so n pieces give n - 1 NULs and an empty
        // last piece restores a NUL at the end.
        if (i)
            text += '\0';
        text.append(data, length);
    }
    return text;
}

namespace {

// Picks between the two text forms: "s" for text without NUL, "as" with at least two pieces for
// the rest, which decode() relies on.
GVariant* newString(const std::string& text)
{
    // Most strings hold no NUL and travel as they are.
    if (text.find('\0') == std::string::npos)
        return newStringVariant(text);
    return newTextVariant(text);
}

// Returns a floating variant, which the enclosing builder, box or tuple takes over. Only arrays
// and dictionaries are held to the depth limit, so a plain value at depth 32 still travels.
GVariant* encode(const Value& value, unsigned depth)
{
    // What the reader would refuse travels as undefined instead of costing the connection.
    if (depth >= maxValueDepth && (value.isArray() || value.isDictionary()))
        return g_variant_new_tuple(nullptr, 0);
    // A dictionary of 16384 entries still passes; one more entry makes the whole dictionary
    // undefined.
    if (value.isDictionary() && value.asDictionary().size() > maxDictionaryEntries)
        return g_variant_new_tuple(nullptr, 0);
    switch (value.type()) {
    case Value::Type::Undefined:
        return g_variant_new_tuple(nullptr, 0);
    case Value::Type::Null:
        return g_variant_new_maybe(G_VARIANT_TYPE_VARIANT, nullptr);
    case Value::Type::Boolean:
        return g_variant_new_boolean(value.asBoolean());
    case Value::Type::Number:
        return g_variant_new_double(value.asNumber());
    case Value::Type::String:
        return newString(value.asString());
    case Value::Type::Bytes: {
        auto& bytes = value.asBytes();
        return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    }
    case Value::Type::Date: {
        GVariant* seconds = g_variant_new_double(value.asDate().secondsSince1970);
        // The one-element tuple is what tells a date from a plain number.
        return g_variant_new_tuple(&seconds, 1);
    }
    case Value::Type::Array: {
        GVariantBuilder builder;
        // An "av" can hold elements of mixed types because each one is boxed in its own variant.
        g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
        for (auto& element : value.asArray())
            g_variant_builder_add_value(&builder, g_variant_new_variant(encode(element, depth + 1)));
        return g_variant_builder_end(&builder);
    }
    case Value::Type::Dictionary: {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        for (auto& [key, element] : value.asDictionary()) {
            GVariant* entry[2] = { newStringVariant(key), g_variant_new_variant(encode(element, depth + 1)) };
            g_variant_builder_add_value(&builder, g_variant_new_dict_entry(entry[0], entry[1]));
        }
        return g_variant_builder_end(&builder);
    }
    }
    return g_variant_new_tuple(nullptr, 0);
}

// Checks the type by exact match, from plain values to containers. An empty result means error has
// been set; the levels above pass it on untouched.
std::optional<Value> decode(GVariant* variant, unsigned depth, std::string& error)
{
    const GVariantType* type = g_variant_get_type(variant);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UNIT))
        return Value();
    if (g_variant_type_equal(type, G_VARIANT_TYPE("mv"))) {
        if (g_variant_n_children(variant)) {
            error = "a null that holds a value";
            return std::nullopt;
        }
        return Value::null();
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BOOLEAN))
        return Value(static_cast<bool>(g_variant_get_boolean(variant)));
    if (g_variant_type_equal(type, G_VARIANT_TYPE_DOUBLE))
        return Value(g_variant_get_double(variant));
    if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING)) {
        gsize length = 0;
        const char* text = g_variant_get_string(variant, &length);
        return Value(std::string(text, length));
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY)) {
        // newString() uses pieces only for text with a NUL, so one piece or none would be a second
        // spelling of a plain string and is refused.
        if (g_variant_n_children(variant) < 2) {
            error = "a text in pieces without a NUL";
            return std::nullopt;
        }
        return Value(textFromTextVariant(variant));
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BYTESTRING)) {
        gsize length = 0;
        auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(variant, &length, 1));
        return Value(Value::Bytes(data, data + length));
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE("(d)"))) {
        GRefPtr<GVariant> seconds = adoptGRef(g_variant_get_child_value(variant, 0));
        return Value(Value::Date { g_variant_get_double(seconds.get()) });
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE("av"))) {
        // The root is depth 0, so containers may sit at depths 0 to 31, the same range encode()
        // sends.
        if (depth >= maxValueDepth) {
            error = "nested deeper than " + std::to_string(maxValueDepth) + " levels";
            return std::nullopt;
        }
        Value::Array array;
        size_t count = g_variant_n_children(variant);
        array.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            GRefPtr<GVariant> boxed = adoptGRef(g_variant_get_child_value(variant, i));
            GRefPtr<GVariant> inner = adoptGRef(g_variant_get_variant(boxed.get()));
            auto element = decode(inner.get(), depth + 1, error);
            if (!element)
                return std::nullopt;
            array.push_back(std::move(*element));
        }
        return Value(std::move(array));
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_VARDICT)) {
        if (depth >= maxValueDepth) {
            error = "nested deeper than " + std::to_string(maxValueDepth) + " levels";
            return std::nullopt;
        }
        Value::Dictionary dictionary;
        size_t count = g_variant_n_children(variant);
        // Compared before anything is reserved, so an excessive count from the wire never sizes an
        // allocation.
        if (count > maxDictionaryEntries) {
            error = "a dictionary of " + std::to_string(count) + " entries";
            return std::nullopt;
        }
        dictionary.reserve(count);
        // Keys seen so far, so each entry is checked in constant time. The key is checked before
        // its value is read: a forged dictionary costs no more than reading up to its repeat.
        std::unordered_set<std::string_view> keys;
        keys.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            GRefPtr<GVariant> entry = adoptGRef(g_variant_get_child_value(variant, i));
            GRefPtr<GVariant> key = adoptGRef(g_variant_get_child_value(entry.get(), 0));
            gsize length = 0;
            // The text stays in the dictionary's variant, alive through this loop.
            const char* text = g_variant_get_string(key.get(), &length);
            // insert() reports false when the key was there already; the message quotes at most 64
            // bytes of it, however long the key is.
            if (!keys.insert(std::string_view(text, length)).second) {
                error = "a dictionary repeats the key \"" + std::string(text, std::min<gsize>(length, 64)) + "\"";
                return std::nullopt;
            }
            GRefPtr<GVariant> boxed = adoptGRef(g_variant_get_child_value(entry.get(), 1));
            GRefPtr<GVariant> inner = adoptGRef(g_variant_get_variant(boxed.get()));
            auto element = decode(inner.get(), depth + 1, error);
            if (!element)
                return std::nullopt;
            dictionary.append(std::string(text, length), std::move(*element));
        }
        return Value(std::move(dictionary));
    }
    // Integers, for one, end here: a number has to arrive as "d".
    error = std::string("a value of type ") + g_variant_get_type_string(variant);
    return std::nullopt;
}

} // namespace

GRefPtr<GVariant> variantFromValue(const Value& value)
{
    return GRefPtr<GVariant>(encode(value, 0));
}

std::optional<Value> valueFromVariant(GVariant* variant)
{
    std::string error;
    return valueFromVariant(variant, error);
}

std::optional<Value> valueFromVariant(GVariant* variant, std::string& error)
{
    // decode() reads the type at once, so a null pointer has to be turned away here.
    if (!variant) {
        error = "no value";
        return std::nullopt;
    }
    return decode(variant, 0, error);
}
