#pragma once

#include "script/LateAnswer.h"
#include "script/ScriptCallback.h"
#include "util/Value.h"
#include "wire/MethodTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One call of a table method from the page, as its handler sees it: the arguments already
// checked against the row's kinds. Asking for an argument as another kind than its row's is a
// programming error; it is logged and answered with the kind's empty value.
class MethodCall {
public:
    using MissingString = std::monostate;
    using Argument = std::variant<MissingString, std::string, double, bool, Value,
        std::optional<std::vector<std::string>>, ScriptCallbackRef>;

    MethodCall(size_t methodIndex, std::vector<Argument>);

    size_t methodIndex() const { return m_methodIndex; }
    const MethodRow& row() const { return MethodTable::row(m_methodIndex); }
    size_t argumentCount() const { return m_arguments.size(); }

    // None for a missing string (null, undefined, or not passed).
    const std::string* string(size_t index) const;
    std::string stringOrEmpty(size_t index) const { return string(index) ? *string(index) : std::string(); }
    double number(size_t index) const;
    // The number cut to an integer: NaN gives 0, the range is clamped.
    int64_t integer(size_t index) const;
    bool boolean(size_t index) const;
    const Value& value(size_t index) const;
    const std::vector<std::string>* stringArray(size_t index) const;
    // Always a reference; one made from something other than a page function does nothing.
    ScriptCallbackRef callback(size_t index) const;
    bool hasCallback(size_t index) const;

    // The call answers the page by throwing this message as a script exception.
    void raiseScriptException(std::string message) { m_exception = std::move(message); }
    const std::optional<std::string>& scriptException() const { return m_exception; }

    // For a handler whose platform call may wait on the user or a service: the call is answered
    // through the handle, whenever the platform answers (the handler's own result is ignored).
    // The page stays blocked in its call meanwhile, and the host's main loop runs.
    [[nodiscard]] LateAnswerRef answerLater();
    // The handle, once answerLater() was asked for.
    const LateAnswerRef& lateAnswer() const { return m_lateAnswer; }

private:
    template <typename T> const T* get(size_t index, const char* kind) const;

    size_t m_methodIndex;
    std::vector<Argument> m_arguments;
    std::optional<std::string> m_exception;
    LateAnswerRef m_lateAnswer;
};
