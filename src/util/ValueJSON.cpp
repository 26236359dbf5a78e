/*
 * Converts Value trees to JSON and back by recursion, using one-key marker objects for the types
 * that JSON lacks. jsonFromValue passes dictionaries to jsonFromDictionary, which wraps those that
 * could be taken for a marker. valueFromJSON recognises the markers and undoes the wrapping, so a
 * change on one side needs its match on the other.
 */
#include "util/ValueJSON.h"

#include "util/Base64.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// These names are part of the stored format: after a change, files written earlier would read back
// as plain dictionaries.
constexpr const char* s_bytesTag = "$bytes";
constexpr const char* s_dateTag = "$date";
constexpr const char* s_dictionaryTag = "$dict";

nlohmann::ordered_json jsonFromDictionary(const Value::Dictionary& dictionary)
{
    auto object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : dictionary) {
        if (!value.isUndefined())
            object[key] = jsonFromValue(value);
    }
    // An entry that was left out can make the rest look tagged too.
    if (object.size() == 1) {
        // The size is tested on what was written, not on the source: {"$date": 5, "x": undefined}
        // keeps one key and becomes {"$dict": {"$date": 5}}.
        const auto& key = object.begin().key();
        if (key == s_bytesTag || key == s_dateTag || key == s_dictionaryTag)
            return nlohmann::ordered_json { { s_dictionaryTag, std::move(object) } };
    }
    return object;
}

// Takes the keys of this level literally, with no marker test, which is what lets wrapped contents
// come back as an ordinary dictionary. Nested values still go through valueFromJSON and its tests.
Value dictionaryFromObject(const nlohmann::ordered_json& object)
{
    Value::Dictionary dictionary;
    for (const auto& [key, value] : object.items())
        dictionary.set(key, valueFromJSON(value));
    return dictionary;
}

} // namespace

nlohmann::ordered_json jsonFromValue(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
        return nullptr;
    case Value::Type::Boolean:
        return value.asBoolean();
    case Value::Type::Number: {
        double number = value.asNumber();
        if (!std::isfinite(number))
            return nullptr;
        return number;
    }
    case Value::Type::String:
        return value.asString();
    case Value::Type::Bytes: {
        const auto& bytes = value.asBytes();
        size_t length = 0;
        auto text = NewBase64Encode(bytes.data(), bytes.size(), Base64Lines::Single, &length);
        if (!text)
            throw std::bad_alloc();
        // The doubled braces matter: the library makes an object from a list of pairs that each
        // begin with a string.
        return nlohmann::ordered_json { { s_bytesTag, std::string(text.get(), length) } };
    }
    case Value::Type::Date:
        return nlohmann::ordered_json { { s_dateTag, value.asDate().secondsSince1970 } };
    case Value::Type::Array: {
        auto array = nlohmann::ordered_json::array();
        // Undefined elements are written as null rather than skipped, so later elements keep their
        // index.
        for (const auto& element : value.asArray())
            array.push_back(jsonFromValue(element));
        return array;
    }
    case Value::Type::Dictionary:
        return jsonFromDictionary(value.asDictionary());
    }
    return nullptr;
}

Value valueFromJSON(const nlohmann::ordered_json& json)
{
    switch (json.type()) {
    case nlohmann::ordered_json::value_t::null:
    case nlohmann::ordered_json::value_t::discarded:
        return Value::null();
    case nlohmann::ordered_json::value_t::boolean:
        return json.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
    case nlohmann::ordered_json::value_t::number_float:
        return json.get<double>();
    case nlohmann::ordered_json::value_t::string:
        return json.get<std::string>();
    // Parsing JSON text does not produce this kind; it occurs in trees built in memory or read
    // from binary formats such as CBOR.
    case nlohmann::ordered_json::value_t::binary: {
        const auto& binary = json.get_binary();
        return Value::Bytes(binary.begin(), binary.end());
    }
    case nlohmann::ordered_json::value_t::array: {
        Value::Array array;
        array.reserve(json.size());
        for (const auto& element : json)
            array.push_back(valueFromJSON(element));
        return array;
    }
    case nlohmann::ordered_json::value_t::object: {
        // A marker needs both a sole key and a value of the expected kind. {"$date": "x"} and
        // {"$date": 5, "a": 1} therefore stay plain dictionaries.
        if (json.size() == 1) {
            auto only = json.begin();
            const auto& key = only.key();
            const auto& inner = only.value();
            if (key == s_bytesTag && inner.is_string())
                return dataFromBase64String(inner.get_ref<const std::string&>());
            if (key == s_dateTag && inner.is_number())
                return Value::Date { inner.get<double>() };
            if (key == s_dictionaryTag && inner.is_object())
                return dictionaryFromObject(inner);
        }
        return dictionaryFromObject(json);
    }
    }
    return Value::null();
}
