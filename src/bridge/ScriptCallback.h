#pragma once
#include "util/Value.h"
#include <memory>
#include <string>
// A page function handed to a native method, kept until it is called back (host side of the
// page's protected function reference). Calling it from inside the page's call delivers the
// call before that call returns; later calls are delivered on the main thread in order.
class ScriptCallback {
public:
    virtual ~ScriptCallback() = default;
    virtual void invokeAsyncWithArguments(Value::Array arguments, std::string description) = 0;
};
using ScriptCallbackRef = std::shared_ptr<ScriptCallback>;
