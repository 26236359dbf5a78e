/*
 * Expands a printf-style format in one left-to-right scan, copying plain text and rendering one
 * conversion at a time. objectFormat() parses flags, width, precision and length into a Spec,
 * takes an argument and hands both to appendConversion(). Text is cut and padded here, counted in
 * code points, while numbers go through Number to snprintf with a rebuilt conversion. The C type
 * passed to snprintf thus follows from the conversion, not from what the caller supplied. Starred
 * widths, starred precisions and values share one ArgumentCursor, so they must be taken in the
 * order the format names them.
 */
#include "util/ObjectFormat.h"

#include "util/SaturatingInteger.h"
#include "util/UTF8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// A width or precision beyond this is a broken format, not a layout wish.
constexpr int s_maximumFieldSize = 65535;

// `hh` becomes Char and `h` Short; `l`, `ll`, `q`, `j`, `z` and `t` all become Long, which is 64
// bits here.
enum class Length { None, Char, Short, Long };

// Width 0 means no padding. Precision -1 means none was given, which is not the same as 0: "%.0s"
// writes no text at all.
struct Spec {
    std::string flags;
    int width { 0 };
    int precision { -1 };
    Length length { Length::None };
    bool leftAlign() const { return flags.find('-') != std::string::npos; }
};

// Hands out the arguments once, in order. Past the end it keeps returning null, so a list that is
// too short is not an error.
class ArgumentCursor {
public:
    ArgumentCursor(const FormatArg* begin, const FormatArg* end)
        : m_next(begin)
        , m_end(end)
    {
    }

    const FormatArg* take() { return m_next != m_end ? m_next++ : nullptr; }

private:
    const FormatArg* m_next;
    const FormatArg* m_end;
};

bool isUTF8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t codePointCount(std::string_view text)
{
    size_t count = 0;
    for (char c : text)
        count += !isUTF8Continuation(c);
    return count;
}

// The longest prefix of at most `limit` code points, never cutting one in half.
std::string_view codePointPrefix(std::string_view text, size_t limit)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isUTF8Continuation(text[i]))
            continue;
        // Reached only at the first byte of a character, so the continuation bytes of the last
        // kept character stay in the prefix.
        if (count == limit)
            return text.substr(0, i);
        ++count;
    }
    return text;
}

// A character code from the page: nothing for NUL, surrogates and what is past U+10FFFF.
void appendCharacterCode(std::string& out, uint64_t codePoint)
{
    if (!codePoint || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return;
    appendUTF8(out, static_cast<char32_t>(codePoint));
}

// Precision cuts the text before the width is applied, and both count code points: "%-5.2s" with
// "héllo" gives "hé" and three spaces. The padding is blanks even when the `0` flag is set.
void appendPadded(std::string& out, std::string_view text, const Spec& spec)
{
    if (spec.precision >= 0)
        text = codePointPrefix(text, static_cast<size_t>(spec.precision));
    size_t length = codePointCount(text);
    // The comparison comes before the subtraction because the result is unsigned and would wrap
    // for a text longer than the width.
    size_t padding = spec.width > 0 && static_cast<size_t>(spec.width) > length ? spec.width - length : 0;
    if (!spec.leftAlign())
        out.append(padding, ' ');
    out += text;
    if (spec.leftAlign())
        out.append(padding, ' ');
}

// Runs snprintf with one conversion rebuilt from its flags, width and precision; `value` already has the C type it
// wants.
template <typename T>
void appendPrintf(std::string& out, const Spec& spec, const char* lengthModifier, char conversion, T value)
{
    // Flags "-", width 8 and conversion `d` with "ll" become "%-8lld". The modifier and conversion
    // must match T, since snprintf cannot check the type it is given.
    std::string format = "%" + spec.flags;
    if (spec.width > 0)
        format += std::to_string(spec.width);
    if (spec.precision >= 0)
        format += "." + std::to_string(spec.precision);
    format += lengthModifier;
    format += conversion;

    char small[128];
    int needed = std::snprintf(small, sizeof small, format.c_str(), value);
    if (needed < 0)
        return;
    // `needed` leaves out the terminating NUL, so a result of exactly 128 characters was truncated
    // and takes the second path.
    if (static_cast<size_t>(needed) < sizeof small) {
        out.append(small, static_cast<size_t>(needed));
        return;
    }
    // One byte more for the NUL that snprintf writes; the resize below drops it again.
    std::string large(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(large.data(), large.size(), format.c_str(), value);
    large.resize(static_cast<size_t>(needed));
    out += large;
}

// The number an argument stands for, when it is one.
struct Number {
    enum class Kind { Signed, Unsigned, Floating } kind;
    int64_t s { 0 };
    uint64_t u { 0 };
    double d { 0 };

    int64_t asSigned() const
    {
        // An unsigned value above the signed maximum keeps its bits and turns negative (2^64-1
        // becomes -1), while a double stops at the nearest end of the range.
        return kind == Kind::Signed ? s : kind == Kind::Unsigned ? static_cast<int64_t>(u) : saturatingInteger(d);
    }
    double asDouble() const
    {
        return kind == Kind::Signed ? static_cast<double>(s) : kind == Kind::Unsigned ? static_cast<double>(u) : d;
    }
};

// Booleans count as 1 and 0. Texts give nothing even when they hold digits, and so does a Value
// that is neither number nor boolean, which sends the caller to textOf().
std::optional<Number> numberOf(const FormatArg& arg)
{
    const auto& value = arg.value();
    if (auto* v = std::get_if<int64_t>(&value))
        return Number { Number::Kind::Signed, *v };
    if (auto* v = std::get_if<uint64_t>(&value))
        return Number { Number::Kind::Unsigned, 0, *v };
    if (auto* v = std::get_if<double>(&value))
        return Number { Number::Kind::Floating, 0, 0, *v };
    if (auto* v = std::get_if<const Value*>(&value)) {
        if ((*v)->isNumber())
            return Number { Number::Kind::Floating, 0, 0, (*v)->asNumber() };
        if ((*v)->isBoolean())
            return Number { Number::Kind::Signed, (*v)->asBoolean() ? 1 : 0 };
    }
    return std::nullopt;
}

std::string textOf(const FormatArg& arg)
{
    const auto& value = arg.value();
    if (auto* v = std::get_if<std::string_view>(&value))
        return std::string(*v);
    if (auto* v = std::get_if<const Value*>(&value))
        return (*v)->description();
    if (auto* v = std::get_if<int64_t>(&value))
        return std::to_string(*v);
    if (auto* v = std::get_if<uint64_t>(&value))
        return std::to_string(*v);
    // The other four alternatives are ruled out by now, so this get cannot throw. Going through
    // Value makes a plain double read the same as a Value holding it.
    return Value(std::get<double>(value)).description();
}

uint64_t unsignedBits(const Number& number, Length length)
{
    uint64_t bits = number.kind == Number::Kind::Unsigned ? number.u : static_cast<uint64_t>(number.asSigned());
    // A negative signed value shows the two's complement of the width the modifier names.
    bool negative = number.kind != Number::Kind::Unsigned && number.asSigned() < 0;
    if (!negative)
        return bits;
    // With -1, "%hhx" shows ff, "%x" shows ffffffff and "%lx" shows sixteen f digits.
    switch (length) {
    case Length::Char:
        return bits & 0xFF;
    case Length::Short:
        return bits & 0xFFFF;
    case Length::None:
        return bits & 0xFFFFFFFF;
    case Length::Long:
        return bits;
    }
    return bits;
}

// Narrowing keeps the low bits and their sign, so 200 under "%hhd" becomes -56. Without `h` the
// full 64 bits stay: "%d" prints 5000000000 whole.
int64_t signedBits(const Number& number, Length length)
{
    int64_t value = number.asSigned();
    if (length == Length::Char)
        return static_cast<int8_t>(value);
    if (length == Length::Short)
        return static_cast<int16_t>(value);
    return value;
}

int parseNumber(std::string_view format, size_t& i)
{
    int value = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Clamping at each digit keeps the next multiplication within int however long the digit
        // run is. The loop still consumes every digit, so none leaks into the output.
        value = std::min(value * 10 + (format[i] - '0'), s_maximumFieldSize);
        ++i;
    }
    return value;
}

// Value for a `*`. A missing or non-numeric argument counts as 0, and the symmetric clamp lets the
// caller negate the result without overflow.
int fieldFromArgument(const FormatArg* arg)
{
    if (!arg)
        return 0;
    auto number = numberOf(*arg);
    if (!number)
        return 0;
    int64_t value = number->asSigned();
    return static_cast<int>(std::clamp<int64_t>(value, -s_maximumFieldSize, s_maximumFieldSize));
}

Length parseLength(std::string_view format, size_t& i)
{
    Length length = Length::None;
    while (i < format.size()) {
        switch (format[i]) {
        case 'h':
            // The second `h` in a row turns Short into Char.
            length = length == Length::Short ? Length::Char : Length::Short;
            break;
        case 'l':
        case 'q':
        case 'j':
        case 'z':
        case 't':
            length = Length::Long;
            break;
        // Skipped without effect, because floating values are passed to snprintf as plain double.
        case 'L':
            break;
        default:
            return length;
        }
        ++i;
    }
    return length;
}

// Expects a conversion that isConversion() accepted: whatever the cases below do not name ends up
// in snprintf as a floating conversion.
void appendConversion(std::string& out, char conversion, const Spec& spec, const FormatArg& arg)
{
    auto number = numberOf(arg);
    switch (conversion) {
    case '@':
    case 's':
    case 'S':
        appendPadded(out, textOf(arg), spec);
        return;
    case 'c':
    case 'C': {
        if (!number) {
            appendPadded(out, textOf(arg), spec);
            return;
        }
        std::string character;
        // A negative code becomes a huge unsigned one and is refused there, which leaves an empty
        // text that is still padded to the width.
        appendCharacterCode(character, static_cast<uint64_t>(number->asSigned()));
        // The precision is left out so that "%.0c" does not cut the character away.
        appendPadded(out, character, Spec { spec.flags, spec.width });
        return;
    }
    default:
        break;
    }

    // A numeric conversion given a text shows the text rather than dropping it.
    if (!number) {
        // Precision is dropped here too, as it was meant for digits: "%.2f" given "hello" shows
        // the whole word.
        appendPadded(out, textOf(arg), Spec { spec.flags, spec.width });
        return;
    }
    switch (conversion) {
    case 'd':
    case 'i':
        appendPrintf(out, spec, "ll", 'd', static_cast<long long>(signedBits(*number, spec.length)));
        return;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        appendPrintf(out, spec, "ll", conversion, static_cast<unsigned long long>(unsignedBits(*number, spec.length)));
        return;
    case 'p': {
        Spec pointer = spec;
        // `#` makes the hexadecimal form carry its 0x prefix; snprintf leaves it off for zero.
        pointer.flags += '#';
        appendPrintf(out, pointer, "ll", 'x', static_cast<unsigned long long>(unsignedBits(*number, Length::Long)));
        return;
    }
    default:
        appendPrintf(out, spec, "", conversion, number->asDouble());
        return;
    }
}

bool isConversion(char c)
{
    // strchr also matches the terminating NUL of its list, so a NUL in the format has to be
    // excluded first.
    return c && std::strchr("@sScCdiuxXopfFeEgGaA", c);
}

} // namespace

std::string objectFormat(std::string_view format, std::initializer_list<FormatArg> args)
{
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    ArgumentCursor cursor(args.begin(), args.end());

    size_t i = 0;
    while (i < format.size()) {
        // `percent` stays at the start of the placeholder while `i` moves through it, so the whole
        // placeholder can still be copied out as written.
        size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out += format.substr(i);
            break;
        }
        out += format.substr(i, percent - i);
        i = percent + 1;

        Spec spec;
        while (i < format.size() && format[i] && std::strchr("-+ #0'", format[i])) {
            // Repeated flags are kept once, which bounds the conversion rebuilt later.
            if (spec.flags.find(format[i]) == std::string::npos)
                spec.flags += format[i];
            ++i;
        }
        if (i < format.size() && format[i] == '*') {
            ++i;
            spec.width = fieldFromArgument(cursor.take());
            if (spec.width < 0) {
                // As in printf, a negative starred width means left alignment: -6 acts as width 6
                // with the `-` flag.
                spec.width = -spec.width;
                if (!spec.leftAlign())
                    spec.flags += '-';
            }
        } else {
            spec.width = parseNumber(format, i);
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (i < format.size() && format[i] == '*') {
                ++i;
                int precision = fieldFromArgument(cursor.take());
                // A negative starred precision counts as not given.
                spec.precision = precision < 0 ? -1 : precision;
            } else {
                // A bare "." has no digits to read and so gives precision 0.
                spec.precision = parseNumber(format, i);
            }
        }
        spec.length = parseLength(format, i);

        if (i >= format.size()) {
            // A conversion cut off by the end of the format is shown as written.
            out += format.substr(percent);
            break;
        }
        char conversion = format[i++];
        if (conversion == '%') {
            out += '%';
            continue;
        }
        if (conversion == 'n') {
            // The argument is still consumed, so later conversions keep their own.
            cursor.take(); // never writes through an argument
            continue;
        }
        if (!isConversion(conversion)) {
            // An unknown conversion is copied verbatim and takes no value argument, though any `*`
            // in it has already taken one.
            out += format.substr(percent, i - percent);
            continue;
        }
        // Taken after width and precision: "%*.*f" with 8, 2 and 3.14159 gives four blanks and
        // "3.14".
        if (const FormatArg* arg = cursor.take())
            appendConversion(out, conversion, spec, *arg);
    }
    return out;
}
