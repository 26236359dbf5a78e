/*
 * Builds, copies, moves, compares, prints and destroys a tagged value that can nest arrays and
 * string-keyed dictionaries. The type tag and the variant change together, and each typed accessor
 * checks the tag before it reads the matching alternative. A dictionary is a plain vector of pairs
 * searched from the front, which keeps the order and makes lookup time grow with size. The string
 * helpers near the end test the type first and give a null pointer on a mismatch, where an
 * accessor would abort.
 */
#include "util/Value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void wrongType(const char* wanted)
{
    std::fprintf(stderr, "Value: not a %s\n", wanted);
    std::abort();
}

void appendIndent(std::string& out, int depth)
{
    out.append(static_cast<size_t>(depth) * 4, ' ');
}

void appendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Appends to out so that nested values share one string. The caller has already indented the
// current line; children go at depth + 1 and the closing bracket returns to depth. An array of 1
// and 2 at depth 0 gives four lines: "(", "    1,", "    2" and ")".
void describe(const Value& value, std::string& out, int depth)
{
    switch (value.type()) {
    case Value::Type::Undefined:
        out += "(undefined)";
        return;
    case Value::Type::Null:
        out += "<null>";
        return;
    case Value::Type::Boolean:
        out += value.asBoolean() ? "1" : "0";
        return;
    case Value::Type::Number: {
        char buffer[32];
        double number = value.asNumber();
        // Whole numbers below 1e15 print as plain digits, so 3.0 gives "3". Others get 17
        // significant digits, enough to read the same double back, so 0.1 gives
        // "0.10000000000000001".
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
            std::snprintf(buffer, sizeof buffer, "%.0f", number);
        else
            std::snprintf(buffer, sizeof buffer, "%.17g", number);
        out += buffer;
        return;
    }
    case Value::Type::String:
        // String values go out unquoted, unlike dictionary keys, so the string "1", the number 1
        // and true all look alike in this text.
        out += value.asString();
        return;
    case Value::Type::Bytes: {
        out += "<";
        static const char* digits = "0123456789abcdef";
        size_t index = 0;
        for (uint8_t byte : value.asBytes()) {
            // Bytes are grouped in fours: 01 to 06 give "<01020304 0506>". Testing index first
            // avoids a leading space.
            if (index && !(index % 4))
                out += ' ';
            out += digits[byte >> 4];
            out += digits[byte & 15];
            ++index;
        }
        out += ">";
        return;
    }
    case Value::Type::Date: {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "<date %.3f>", value.asDate().secondsSince1970);
        out += buffer;
        return;
    }
    case Value::Type::Array: {
        out += "(\n";
        const auto& array = value.asArray();
        for (size_t i = 0; i < array.size(); ++i) {
            appendIndent(out, depth + 1);
            describe(array[i], out, depth + 1);
            out += i + 1 < array.size() ? ",\n" : "\n";
        }
        appendIndent(out, depth);
        out += ")";
        return;
    }
    case Value::Type::Dictionary: {
        out += "{\n";
        for (const auto& [key, entry] : value.asDictionary()) {
            appendIndent(out, depth + 1);
            appendQuoted(out, key);
            out += " = ";
            describe(entry, out, depth + 1);
            out += ";\n";
        }
        appendIndent(out, depth);
        out += "}";
        return;
    }
    }
}

} // namespace

Value Value::null()
{
    Value value;
    value.m_type = Type::Null;
    return value;
}

Value::Value(bool boolean)
    : m_type(Type::Boolean)
    , m_data(boolean)
{
}
Value::Value(double number)
    : m_type(Type::Number)
    , m_data(number)
{
}
Value::Value(int number)
    : m_type(Type::Number)
    , m_data(static_cast<double>(number))
{
}
// Numbers are held as double, so integers beyond 2^53 can round: 9007199254740993 is stored as
// 9007199254740992.
Value::Value(int64_t number)
    : m_type(Type::Number)
    , m_data(static_cast<double>(number))
{
}
// Without this overload a string literal would choose the bool constructor, because pointer to
// bool is a standard conversion. The null test is needed since std::string may not be built from a
// null pointer.
Value::Value(const char* text)
    : m_type(Type::String)
    , m_data(std::string(text ? text : ""))
{
}
Value::Value(std::string text)
    : m_type(Type::String)
    , m_data(std::move(text))
{
}
Value::Value(std::string_view text)
    : m_type(Type::String)
    , m_data(std::string(text))
{
}
Value::Value(Bytes bytes)
    : m_type(Type::Bytes)
    , m_data(std::move(bytes))
{
}
Value::Value(Date date)
    : m_type(Type::Date)
    , m_data(date)
{
}
Value::Value(Array array)
    : m_type(Type::Array)
    , m_data(std::move(array))
{
}
Value::Value(Dictionary dictionary)
    : m_type(Type::Dictionary)
    , m_data(std::move(dictionary))
{
}

Value::Value(const Value& other)
    : m_type(other.m_type)
    , m_data(other.m_data)
{
}

// Tag and variant of the source are reset together. The destructor relies on this: a child that
// has been moved out must no longer count as a container.
Value::Value(Value&& other) noexcept // NOLINT(bugprone-exception-escape): see the header
    : m_type(std::exchange(other.m_type, Type::Undefined))
    , m_data(std::exchange(other.m_data, std::monostate {}))
{
}

Value& Value::operator=(Value&& other) noexcept // NOLINT(bugprone-exception-escape): see the header
{
    if (this != &other) {
        // The old contents are moved aside first because other may live inside them, as in value =
        // std::move(value.asArray()[0]). Moving a vector hands over its storage, so other stays
        // valid until old is destroyed at the end of this block.
        Value old(std::move(*this));
        m_type = std::exchange(other.m_type, Type::Undefined);
        m_data = std::exchange(other.m_data, std::monostate {});
    }
    return *this;
}

Value& Value::operator=(const Value& other)
{
    if (this != &other) {
        // The copy is finished before *this changes, so other may also be a descendant of *this.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Deep trees are torn down without recursion, so a hostile document cannot overflow the stack:
// nested containers are moved out to a list and destroyed once they are empty of containers.
Value::~Value() // NOLINT(bugprone-exception-escape): see the header
{
    if (m_type != Type::Array && m_type != Type::Dictionary)
        return;
    auto isContainer
        = [](const Value& value) { return value.m_type == Type::Array || value.m_type == Type::Dictionary; };
    std::vector<Value> pending;
    // Each container moved out leaves an undefined Value behind, whose destructor returns at once.
    // Other children stay and are destroyed with their parent.
    auto takeChildren = [&](Value& value) {
        if (value.m_type == Type::Array) {
            for (auto& child : std::get<Array>(value.m_data))
                if (isContainer(child))
                    pending.push_back(std::move(child));
        } else if (value.m_type == Type::Dictionary) {
            for (auto& entry : std::get<Dictionary>(value.m_data))
                if (isContainer(entry.second))
                    pending.push_back(std::move(entry.second));
        }
    };
    takeChildren(*this);
    while (!pending.empty()) {
        // Taken off the list before its children are pushed, as push_back may reallocate. For
        // [[[]]] the list holds [[]], then [], then nothing; each last dies with no container
        // inside it.
        Value last = std::move(pending.back());
        pending.pop_back();
        takeChildren(last);
    }
}

bool Value::asBoolean() const
{
    if (m_type != Type::Boolean)
        wrongType("boolean");
    return std::get<bool>(m_data);
}

double Value::asNumber() const
{
    if (m_type != Type::Number)
        wrongType("number");
    return std::get<double>(m_data);
}

// The reference points into this Value, so it must not be used after the Value is reassigned,
// moved from or destroyed.
const std::string& Value::asString() const
{
    if (m_type != Type::String)
        wrongType("string");
    return std::get<std::string>(m_data);
}

const Value::Bytes& Value::asBytes() const
{
    if (m_type != Type::Bytes)
        wrongType("byte buffer");
    return std::get<Bytes>(m_data);
}

Value::Date Value::asDate() const
{
    if (m_type != Type::Date)
        wrongType("date");
    return std::get<Date>(m_data);
}

const Value::Array& Value::asArray() const
{
    if (m_type != Type::Array)
        wrongType("array");
    return std::get<Array>(m_data);
}

Value::Array& Value::asArray()
{
    if (m_type != Type::Array)
        wrongType("array");
    return std::get<Array>(m_data);
}

const Value::Dictionary& Value::asDictionary() const
{
    if (m_type != Type::Dictionary)
        wrongType("dictionary");
    return std::get<Dictionary>(m_data);
}

Value::Dictionary& Value::asDictionary()
{
    if (m_type != Type::Dictionary)
        wrongType("dictionary");
    return std::get<Dictionary>(m_data);
}

std::string Value::description() const
{
    std::string out;
    describe(*this, out, 0);
    return out;
}

bool Value::operator==(const Value& other) const
{
    // Undefined and Null both hold std::monostate, so only the tag tells them apart.
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Undefined:
    case Type::Null:
        return true;
    default:
        // Containers compare element by element through this same operator. A NaN number is
        // unequal even to itself.
        return m_data == other.m_data;
    }
}

ValueDictionary::ValueDictionary(std::initializer_list<Entry> entries)
{
    // Going through set means a repeated key keeps its first place and takes the last value: a=1,
    // b=2, a=3 becomes a=3, b=2.
    for (const auto& entry : entries)
        set(entry.first, entry.second);
}

void ValueDictionary::set(std::string key, Value value)
{
    if (auto* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    m_entries.emplace_back(std::move(key), std::move(value));
}

// The pointer refers into the entry vector, so adding or erasing entries can invalidate it. If
// append has let in a duplicate key, the first entry is found.
const Value* ValueDictionary::find(std::string_view key) const
{
    for (const auto& entry : m_entries)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

Value* ValueDictionary::find(std::string_view key)
{
    for (auto& entry : m_entries)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

bool ValueDictionary::erase(std::string_view key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            // Later entries move down one place, which keeps the order. The iterator is invalid
            // afterwards, hence the immediate return.
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

// Order counts: the same entries inserted in a different order compare unequal.
bool ValueDictionary::operator==(const ValueDictionary& other) const
{
    return m_entries == other.m_entries;
}

bool isNull(const Value& value)
{
    return value.isNullOrUndefined();
}

const std::string* stringFromJSObject(const Value& value)
{
    return value.isString() ? &value.asString() : nullptr;
}

// Null stands for three cases alike: value is not a dictionary, the key is absent, or its entry is
// not a string. Otherwise the pointer borrows from value.
const std::string* stringFromObjectForKey(const Value& value, std::string_view key)
{
    if (!value.isDictionary())
        return nullptr;
    const Value* entry = value.asDictionary().find(key);
    return entry ? stringFromJSObject(*entry) : nullptr;
}

bool stringContainsString(std::string_view text, std::string_view part)
{
    // Without the first test an empty part would be found at position 0 of every text.
    return !part.empty() && text.find(part) != std::string_view::npos;
}
