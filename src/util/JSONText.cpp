/*
 * Turns a Value into JSON text and back, with explicit stacks in both directions. Writing walks
 * the tree through a stack of frames and stops at the first value JSON cannot carry, so the
 * partial text is dropped and the caller gets none. Reading lets nlohmann's SAX parser report
 * events to ValueBuilder, which keeps the open containers on its own stack and moves each finished
 * one into its parent. Strings and keys are checked as UTF-8 by appendString before
 * appendJSONString escapes them.
 */
#include "util/JSONText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <glib.h>
#include <nlohmann/json.hpp>

namespace {

bool appendString(std::string& out, const std::string& text)
{
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr))
        return false;
    appendJSONString(out, text);
    return true;
}

bool appendNumber(std::string& out, double number)
{
    if (!std::isfinite(number))
        return false;
    // The longest %.17g output has 24 characters, as in -1.2345678901234567e-308, so 32 bytes are
    // enough.
    char buffer[32];
    // Whole numbers below 1e15 are written without an exponent, 5 as "5". The rest get 17
    // significant digits, enough to tell any two doubles apart; 1e20 becomes "1e+20".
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
    // The container is borrowed from the tree, which must not change during the walk; next is the
    // index of the child to write on the next visit.
    struct Frame {
        const Value* container;
        size_t next;
    };
    std::vector<Frame> stack;
    // Writes a scalar whole, but of a container only the opening bracket; the pushed frame makes
    // the loop below write the children and the closing bracket.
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
    // For [1,[2]] the outer frame writes "1", then "," and "[" with a new frame on top. That one
    // writes "2" and "]" and goes; the outer frame then finds index 2 equal to its size and writes
    // the last "]".
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const Value& container = *frame.container;
        // Advanced before open() runs, because open() may push a frame and move the vector's
        // storage, which leaves the frame reference dangling. The container reference points into
        // the tree and stays good.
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

namespace {

// Whether any of eight bytes must be escaped in a JSON string: below 0x20, '"' or '\\'.
// The usual has-zero-byte test applied three times; exact for "any", which is all we ask.
bool anyNeedsEscape(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highBits = 0x8080808080808080ULL;
    // A byte equal to the quote becomes zero here, and taking one from zero sets its high bit.
    // Likewise 0x1F - 0x20 sets it and 0x20 - 0x20 does not. Masking with ~word drops bytes from
    // 0x80 up, which need no escape. A borrow can mark a neighbour wrongly, but only when a lower
    // byte really matched.
    uint64_t quote = word ^ (ones * '"');
    uint64_t backslash = word ^ (ones * '\\');
    return (((word - ones * 0x20) | (quote - ones) | (backslash - ones)) & ~word & highBits) != 0;
}

} // namespace

void appendJSONString(std::string& out, std::string_view text)
{
    static const char* hex = "0123456789abcdef";
    out += '"';
    // Runs of characters that need no escape are copied whole, found eight bytes at a time:
    // large answers are mostly plain text.
    size_t runStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (!anyNeedsEscape(word)) {
                i += 8;
                continue;
            }
        }
        // Either fewer than eight bytes are left or one of the next eight needs an escape: take a
        // single byte, then try again from the following one.
        auto c = static_cast<unsigned char>(text[i++]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // i is already past the character, so the run ends at i - 1. In a"b the quote is at index
        // 1 and i is 2: one byte is copied and the next run starts at 2.
        out.append(text.data() + runStart, i - 1 - runStart);
        runStart = i;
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
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.data() + runStart, text.size() - runStart);
    out += '"';
}

namespace {

// Builds the value as the parser reports it, with an explicit stack of open containers.
class ValueBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return add(Value::null()); }
    bool boolean(bool value) override { return add(Value(value)); }
    // Integers beyond 2^53 in size may be rounded, as a double cannot hold them all.
    bool number_integer(number_integer_t value) override { return add(Value(static_cast<double>(value))); }
    bool number_unsigned(number_unsigned_t value) override { return add(Value(static_cast<double>(value))); }
    bool number_float(number_float_t value, const string_t&) override { return add(Value(value)); }
    bool string(string_t& value) override { return add(Value(std::move(value))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override
    {
        m_open.push_back({ Value(Value::Dictionary {}), {} });
        return true;
    }
    bool key(string_t& key) override
    {
        // Waits here until its value is finished, which may be a whole nested container; add()
        // then moves it out.
        m_open.back().key = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        m_open.push_back({ Value(Value::Array {}), {} });
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    Value result;

private:
    struct Open {
        Value container;
        std::string key;
    };

    bool add(Value value)
    {
        if (m_open.empty()) {
            result = std::move(value);
            return true;
        }
        Open& open = m_open.back();
        if (open.container.isArray())
            open.container.asArray().push_back(std::move(value));
        else
            open.container.asDictionary().set(std::move(open.key), std::move(value));
        return true;
    }
    // Pops before calling add(), so that add() finds the parent on top, or an empty stack when the
    // root itself has ended.
    bool close()
    {
        Value done = std::move(m_open.back().container);
        m_open.pop_back();
        return add(std::move(done));
    }

    std::vector<Open> m_open;
};

} // namespace

std::optional<Value> valueFromJSONText(std::string_view text)
{
    ValueBuilder builder;
    if (!nlohmann::json::sax_parse(text, &builder))
        return std::nullopt;
    return std::move(builder.result);
}
