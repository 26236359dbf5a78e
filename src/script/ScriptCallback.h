#pragma once
#include "util/JSONText.h"
#include "util/Value.h"
#include <memory>
#include <string>
#include <vector>
// A page function handed to a native method, kept until it is called back (host side of the
// page's protected function reference). Calling it from inside the page's call delivers the
// call before that call returns; later calls are delivered on the main thread in order.
class ScriptCallback {
public:
    virtual ~ScriptCallback() = default;
    virtual void invokeAsyncWithArguments(Value::Array arguments, std::string description) = 0;

    // The same, where argumentJSON[i], when not empty, is argument i already written as JSON
    // text and arguments[i] is a placeholder: a large tree costs far less written straight
    // into text, which the page's engine parses natively. By default read back into values.
    virtual void invokeAsyncWithPreparedArguments(
        Value::Array arguments, std::vector<std::string> argumentJSON, std::string description)
    {
        for (size_t i = 0; i < argumentJSON.size() && i < arguments.size(); ++i) {
            if (!argumentJSON[i].empty())
                arguments[i] = valueFromJSONText(argumentJSON[i]).value_or(Value());
        }
        invokeAsyncWithArguments(std::move(arguments), std::move(description));
    }
};
using ScriptCallbackRef = std::shared_ptr<ScriptCallback>;
