/*
 * Shows each raised failure to one process-wide hook, if set, before throwing it; the pointer is
 * atomic, so threads can set and read it without a lock.
 */
#include "util/NativeException.h"

#include <atomic>

namespace {
std::atomic<NativeExceptionHook> s_hook { nullptr };
}

void setNativeExceptionHook(NativeExceptionHook hook)
{
    s_hook = hook;
}

void reportNativeException(const NativeException& exception)
{
    if (auto hook = s_hook.load())
        hook(exception);
}

void raiseNativeException(std::string name, std::string reason, Value::Dictionary userInfo)
{
    NativeException exception(std::move(name), std::move(reason), std::move(userInfo));
    reportNativeException(exception);
    throw exception;
}
