/*
 * Converts between native and script values by walking them recursively. toScript builds script
 * values from a native Value, while ScriptToNative reads a script value and remembers the
 * containers it is currently inside, so that a cycle ends as undefined. Both directions count
 * depth from 0 at the outermost value. Reading a page object can run page code, such as getters,
 * so the converter clears the context's exception when it is destroyed, after the result has been
 * built.
 */
#include "page/engine/ValueJSC.h"

#include "page/engine/ScriptText.h"
#include "util/GUniquePtr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Uses the context's global Date, which page code can replace: if it is not a constructor, or
// throws, the result is undefined.
GRefPtr<JSCValue> newDate(JSCContext* context, Value::Date date)
{
    auto constructor = adoptGRef(jsc_context_get_value(context, "Date"));
    if (!jsc_value_is_constructor(constructor.get()))
        return adoptGRef(jsc_value_new_undefined(context));
    // Script dates count milliseconds, so 1.5 seconds is passed as 1500.
    auto result = adoptGRef(
        jsc_value_constructor_call(constructor.get(), G_TYPE_DOUBLE, date.secondsSince1970 * 1000, G_TYPE_NONE));
    if (jsc_context_get_exception(context)) {
        // Cleared so that the failure does not linger in the context and get taken for that of a
        // later call.
        jsc_context_clear_exception(context);
        return adoptGRef(jsc_value_new_undefined(context));
    }
    return result;
}

GRefPtr<JSCValue> newBytes(JSCContext* context, const Value::Bytes& bytes)
{
    auto array = adoptGRef(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, bytes.size()));
    if (!bytes.empty()) {
        // The engine reports the length in elements, which for Uint8 equals bytes. Copying the
        // smaller of the two sizes keeps the copy inside both buffers.
        gsize length = 0;
        if (void* data = jsc_value_typed_array_get_data(array.get(), &length))
            std::memcpy(data, bytes.data(), std::min<size_t>(length, bytes.size()));
    }
    return array;
}

// The depth is the number of containers around the value, and each array or dictionary passes
// depth + 1 to its entries.
GRefPtr<JSCValue> toScript(JSCContext* context, const Value& value, unsigned depth)
{
    switch (value.type()) {
    case Value::Type::Undefined:
        return adoptGRef(jsc_value_new_undefined(context));
    case Value::Type::Null:
        return adoptGRef(jsc_value_new_null(context));
    case Value::Type::Boolean:
        return adoptGRef(jsc_value_new_boolean(context, value.asBoolean()));
    case Value::Type::Number:
        return adoptGRef(jsc_value_new_number(context, value.asNumber()));
    case Value::Type::String:
        return scriptStringOfText(context, value.asString());
    case Value::Type::Bytes:
        return newBytes(context, value.asBytes());
    case Value::Type::Date:
        return newDate(context, value.asDate());
    case Value::Type::Array: {
        // With a limit of 64, containers at depths 0 to 63 convert and one at depth 64 becomes
        // undefined. Only containers are tested, so a number or string at depth 64 still converts.
        if (depth >= s_maxConversionDepth)
            return adoptGRef(jsc_value_new_undefined(context));
        auto array = adoptGRef(jsc_value_new_array(context, G_TYPE_NONE));
        unsigned index = 0;
        for (const auto& element : value.asArray())
            jsc_value_object_set_property_at_index(array.get(), index++, toScript(context, element, depth + 1).get());
        return array;
    }
    case Value::Type::Dictionary: {
        if (depth >= s_maxConversionDepth)
            return adoptGRef(jsc_value_new_undefined(context));
        auto object = adoptGRef(jsc_value_new_object(context, nullptr, nullptr));
        // Defined, not assigned: a key such as "__proto__" becomes an own property like any other.
        auto flags = static_cast<JSCValuePropertyFlags>(
            JSC_VALUE_PROPERTY_CONFIGURABLE | JSC_VALUE_PROPERTY_ENUMERABLE | JSC_VALUE_PROPERTY_WRITABLE);
        for (const auto& [key, entry] : value.asDictionary())
            jsc_value_object_define_property_data(
                object.get(), key.c_str(), flags, toScript(context, entry, depth + 1).get());
        return object;
    }
    }
    return adoptGRef(jsc_value_new_undefined(context));
}

// State for one conversion from script: the path of open containers and the looked-up Object.keys,
// shared by all nested objects.
class ScriptToNative {
public:
    explicit ScriptToNative(JSCContext* context)
        : m_context(context)
    {
    }

    ~ScriptToNative()
    {
        // A throwing getter or toString leaves an exception behind; the conversion has used it up.
        jsc_context_clear_exception(m_context);
    }

    // The order of the tests matters: byte arrays, buffers, dates and arrays are objects too, and
    // would come out as dictionaries if convertObject were reached first.
    Value convert(JSCValue* value, unsigned depth)
    {
        if (!value || jsc_value_is_undefined(value))
            return {};
        if (jsc_value_is_null(value))
            return Value::null();
        if (jsc_value_is_boolean(value))
            return Value(static_cast<bool>(jsc_value_to_boolean(value)));
        if (jsc_value_is_number(value))
            return Value(jsc_value_to_double(value));
        if (jsc_value_is_string(value))
            return Value(stringOf(value));
        // Functions count as objects for the engine, so they are turned away here before their
        // properties are read.
        if (!jsc_value_is_object(value) || jsc_value_is_function(value))
            return {};

        // Only Uint8Array becomes bytes. Another typed array falls through to convertObject and is
        // keyed by index: a Uint16Array of 7 and 8 gives "0": 7 and "1": 8.
        if (jsc_value_is_typed_array(value) && jsc_value_typed_array_get_type(value) == JSC_TYPED_ARRAY_UINT8) {
            gsize length = 0;
            auto* data = static_cast<const uint8_t*>(jsc_value_typed_array_get_data(value, &length));
            return Value(data ? Value::Bytes(data, data + length) : Value::Bytes());
        }
        if (jsc_value_is_array_buffer(value)) {
            gsize size = 0;
            auto* data = static_cast<const uint8_t*>(jsc_value_array_buffer_get_data(value, &size));
            return Value(data ? Value::Bytes(data, data + size) : Value::Bytes());
        }
        // The date's number is in milliseconds, so 1500 becomes 1.5 seconds; an invalid date gives
        // NaN.
        if (jsc_value_object_is_instance_of(value, "Date"))
            return Value(Value::Date { jsc_value_to_double(value) / 1000 });

        // The path holds only the containers around this value. An object listed twice side by
        // side therefore converts twice, and only one found inside itself is cut.
        if (depth >= s_maxConversionDepth || onPath(value))
            return {};
        if (jsc_value_is_array(value))
            return convertArray(value, depth);
        return convertObject(value, depth);
    }

    // Also entered directly by dictionaryFromJSCValue, without the tests in convert, so the caller
    // must make sure that the value is an object.
    Value::Dictionary convertObject(JSCValue* object, unsigned depth)
    {
        // Pushed before any property is read, so that a property leading back here is recognised.
        // The bare pointer stays valid because the caller holds its reference throughout this
        // call.
        m_path.push_back(object);
        Value::Dictionary dictionary;
        for (const auto& key : ownEnumerableKeys(object)) {
            auto property = adoptGRef(jsc_value_object_get_property(object, key.c_str()));
            dictionary.set(key, convert(property.get(), depth + 1));
        }
        // Every push needs its pop, or a later sibling holding the same object would be mistaken
        // for a cycle.
        m_path.pop_back();
        return dictionary;
    }

private:
    static std::string stringOf(JSCValue* value) { return textOfScriptString(value); }

    // The context's wrapper of a script object is unique while referenced, so pointers compare.
    bool onPath(JSCValue* value) const { return std::find(m_path.begin(), m_path.end(), value) != m_path.end(); }

    Value::Array convertArray(JSCValue* array, unsigned depth)
    {
        auto lengthValue = adoptGRef(jsc_value_object_get_property(array, "length"));
        double length = jsc_value_to_double(lengthValue.get());
        Value::Array result;
        // Written as a negation so that a NaN length also gives an empty array.
        if (!(length > 0))
            return result;
        // Clamped before the cast, because casting a double outside the range of unsigned is
        // undefined behaviour.
        auto count = static_cast<unsigned>(std::min(length, 4294967295.0));
        // A sparse array can claim billions of elements while holding none, so at most 65536 are
        // reserved up front; the vector grows beyond that as needed.
        result.reserve(std::min(count, 1u << 16));
        m_path.push_back(array);
        for (unsigned index = 0; index < count; ++index) {
            auto element = adoptGRef(jsc_value_object_get_property_at_index(array, index));
            result.push_back(convert(element.get(), depth + 1));
        }
        m_path.pop_back();
        return result;
    }

    // Asks the script's own Object.keys for the names, and falls back to the engine's enumeration
    // if that is not a function or does not return an array.
    std::vector<std::string> ownEnumerableKeys(JSCValue* object)
    {
        std::vector<std::string> keys;
        // Looked up once per converter, so nested objects do not repeat it.
        if (!m_objectKeys) {
            auto objectConstructor = adoptGRef(jsc_context_get_value(m_context, "Object"));
            m_objectKeys = adoptGRef(jsc_value_object_get_property(objectConstructor.get(), "keys"));
        }
        if (jsc_value_is_function(m_objectKeys.get())) {
            auto names = adoptGRef(jsc_value_function_call(m_objectKeys.get(), JSC_TYPE_VALUE, object, G_TYPE_NONE));
            if (jsc_value_is_array(names.get())) {
                auto lengthValue = adoptGRef(jsc_value_object_get_property(names.get(), "length"));
                int length = jsc_value_to_int32(lengthValue.get());
                for (int index = 0; index < length; ++index) {
                    auto name = adoptGRef(jsc_value_object_get_property_at_index(names.get(), index));
                    keys.push_back(stringOf(name.get()));
                }
                return keys;
            }
        }
        // Object.keys was replaced by the page: the enumerable names, inherited ones included.
        jsc_context_clear_exception(m_context);
        // The engine gives null rather than an empty list when there are no names, hence the test
        // of the pointer itself in the loop.
        GUniquePtr<char*> names(jsc_value_object_enumerate_properties(object));
        for (char** name = names.get(); name && *name; ++name)
            keys.emplace_back(*name);
        return keys;
    }

    JSCContext* m_context;
    GRefPtr<JSCValue> m_objectKeys;
    // Containers being converted, outermost first; borrowed pointers, not references.
    std::vector<JSCValue*> m_path;
};

} // namespace

GRefPtr<JSCValue> jscValueFromValue(JSCContext* context, const Value& value)
{
    return toScript(context, value, 0);
}

Value valueFromJSCValue(JSCValue* value)
{
    if (!value)
        return {};
    ScriptToNative converter(jsc_value_get_context(value));
    return converter.convert(value, 0);
}

// Skips the type tests of valueFromJSCValue, so an array is read by its keys: one holding "a"
// gives a dictionary with "0": "a".
std::optional<Value::Dictionary> dictionaryFromJSCValue(JSCValue* value)
{
    if (!value || !jsc_value_is_object(value))
        return std::nullopt;
    ScriptToNative converter(jsc_value_get_context(value));
    return converter.convertObject(value, 0);
}
