#pragma once

#include "util/Value.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

// One argument of objectFormat(): a number, a text, or a Value (whose description fills %@).
class FormatArg {
public:
    FormatArg(int v)
        : m_value(static_cast<int64_t>(v))
    {
    }
    FormatArg(long v)
        : m_value(static_cast<int64_t>(v))
    {
    }
    FormatArg(long long v)
        : m_value(static_cast<int64_t>(v))
    {
    }
    FormatArg(unsigned v)
        : m_value(static_cast<uint64_t>(v))
    {
    }
    FormatArg(unsigned long v)
        : m_value(static_cast<uint64_t>(v))
    {
    }
    FormatArg(unsigned long long v)
        : m_value(static_cast<uint64_t>(v))
    {
    }
    FormatArg(double v)
        : m_value(v)
    {
    }
    FormatArg(const char* v)
        : m_value(std::string_view(v ? v : "(null)"))
    {
    }
    FormatArg(const std::string& v)
        : m_value(std::string_view(v))
    {
    }
    FormatArg(std::string_view v)
        : m_value(v)
    {
    }
    FormatArg(const Value& v)
        : m_value(&v)
    {
    }

    const auto& value() const { return m_value; }

private:
    std::variant<int64_t, uint64_t, double, std::string_view, const Value*> m_value;
};

// printf-style formatting with one addition: %@ takes a text, or a Value's description().
// Conversions: %@ %s %d %i %u %x %X %o %c %f %e %g %% with flags, width, precision and the
// length modifiers l, ll, z; a conversion without a matching argument writes nothing.
std::string objectFormat(std::string_view format, std::initializer_list<FormatArg> args);
