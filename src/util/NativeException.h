#pragma once

#include "util/Value.h"

#include <exception>
#include <string>

// The one native failure type of the host: a name, a reason and optional information.
// Raise it only through raiseNativeException(), which lets the exception hook see it first.
class NativeException : public std::exception {
public:
    NativeException(std::string name, std::string reason, Value::Dictionary userInfo = {})
        : m_name(std::move(name))
        , m_reason(std::move(reason))
        , m_userInfo(std::move(userInfo))
    {
    }

    const std::string& name() const { return m_name; }
    const std::string& reason() const { return m_reason; }
    const Value::Dictionary& userInfo() const { return m_userInfo; }
    const char* what() const noexcept override { return m_reason.c_str(); }

private:
    std::string m_name;
    std::string m_reason;
    Value::Dictionary m_userInfo;
};

// Sees every native failure when it is raised. Crash reporting installs one; until then none.
using NativeExceptionHook = void (*)(const NativeException&);
void setNativeExceptionHook(NativeExceptionHook);

// Lets the hook see a failure that reached the host as some other exception (a library's, caught
// where the host answers for it), without raising anything.
void reportNativeException(const NativeException&);

[[noreturn]] void raiseNativeException(std::string name, std::string reason, Value::Dictionary userInfo = {});
