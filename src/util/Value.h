#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class Value;

// String keys in insertion order; setting an existing key replaces its value in place.
// Defined ahead of Value so that Value can hold it inline (no allocation of its own).
class ValueDictionary {
public:
    using Entry = std::pair<std::string, Value>;
    using Entries = std::vector<Entry>;

    ValueDictionary() = default;
    ValueDictionary(std::initializer_list<Entry>);

    void set(std::string key, Value);
    // Adds an entry without looking for the key: for callers whose keys are known to be distinct.
    void append(std::string key, Value);
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const;
    bool erase(std::string_view key);
    size_t size() const;
    bool empty() const;
    void reserve(size_t count);

    // Member bodies that touch the entries come after Value, once an Entry is a complete type.
    Entries::const_iterator begin() const;
    Entries::const_iterator end() const;
    Entries::iterator begin();
    Entries::iterator end();

    bool operator==(const ValueDictionary&) const;

private:
    Entries m_entries;
};

// The native side of the standard conversion between script values and native values.
// Converts to and from GVariant (the wire), JSCValue (the page agent) and JSON (preferences).
class Value {
public:
    enum class Type { Undefined, Null, Boolean, Number, String, Bytes, Date, Array, Dictionary };

    using Array = std::vector<Value>;
    using Bytes = std::vector<uint8_t>;
    struct Date {
        double secondsSince1970 { 0 };
        bool operator==(const Date&) const = default;
    };
    using Dictionary = ValueDictionary;

    Value() = default; // undefined
    static Value null();
    Value(bool);
    Value(double);
    Value(int);
    Value(int64_t);
    Value(const char*);
    Value(std::string);
    Value(std::string_view);
    Value(Bytes);
    Value(Date);
    Value(Array);
    Value(Dictionary);

    Value(const Value&);
    // These throw only when memory runs out, which ends the process here anyway.
    Value(Value&&) noexcept; // leaves the source undefined  NOLINT(bugprone-exception-escape)
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept; // NOLINT(bugprone-exception-escape)
    ~Value(); // NOLINT(bugprone-exception-escape)

    Type type() const { return m_type; }
    bool isUndefined() const { return m_type == Type::Undefined; }
    bool isNull() const { return m_type == Type::Null; }
    bool isNullOrUndefined() const { return isNull() || isUndefined(); }
    bool isBoolean() const { return m_type == Type::Boolean; }
    bool isNumber() const { return m_type == Type::Number; }
    bool isString() const { return m_type == Type::String; }
    bool isBytes() const { return m_type == Type::Bytes; }
    bool isDate() const { return m_type == Type::Date; }
    bool isArray() const { return m_type == Type::Array; }
    bool isDictionary() const { return m_type == Type::Dictionary; }

    // Accessors assume the type was checked; a wrong type is a programming error (aborts).
    bool asBoolean() const;
    double asNumber() const;
    const std::string& asString() const;
    const Bytes& asBytes() const;
    Date asDate() const;
    const Array& asArray() const;
    Array& asArray();
    const Dictionary& asDictionary() const;
    Dictionary& asDictionary();

    // A readable one-element-per-line text of the value, for logs and messages.
    std::string description() const;

    bool operator==(const Value&) const;

private:
    Type m_type { Type::Undefined };
    // Containers are held inline: a converted document makes one allocation per element, not three.
    std::variant<std::monostate, bool, double, std::string, Bytes, Date, Array, Dictionary> m_data;
};

// Value utilities of the script bridge.
bool isNull(const Value&); // none (undefined) or null
const std::string* stringFromJSObject(const Value&);
const std::string* stringFromObjectForKey(const Value&, std::string_view key);
bool stringContainsString(std::string_view text, std::string_view part);

inline void ValueDictionary::append(std::string key, Value value)
{
    m_entries.emplace_back(std::move(key), std::move(value));
}

inline bool ValueDictionary::contains(std::string_view key) const
{
    return find(key);
}
inline size_t ValueDictionary::size() const
{
    return m_entries.size();
}
inline bool ValueDictionary::empty() const
{
    return m_entries.empty();
}
inline void ValueDictionary::reserve(size_t count)
{
    m_entries.reserve(count);
}
inline ValueDictionary::Entries::const_iterator ValueDictionary::begin() const
{
    return m_entries.begin();
}
inline ValueDictionary::Entries::const_iterator ValueDictionary::end() const
{
    return m_entries.end();
}
inline ValueDictionary::Entries::iterator ValueDictionary::begin()
{
    return m_entries.begin();
}
inline ValueDictionary::Entries::iterator ValueDictionary::end()
{
    return m_entries.end();
}
