/*
 * Gives a handler typed access to the arguments of one call. The typed readers rely on get, which
 * logs a mismatch and returns null, and each reader turns that null into the empty value of its
 * kind.
 */
#include "script/MethodCall.h"

#include "log/Log.h"
#include "util/SaturatingInteger.h"

#include <cmath>
#include <limits>

namespace {

// Takes the place of an absent function, so a handler can invoke what callback returns without a
// null test.
class EmptyScriptCallback final : public ScriptCallback {
public:
    void invokeAsyncWithArguments(Value::Array, std::string) override { }
    // Nothing to read back: a large answer for no function is not parsed at all.
    void invokeAsyncWithPreparedArguments(Value::Array, std::vector<std::string>, std::string) override { }
};

} // namespace

MethodCall::MethodCall(size_t methodIndex, std::vector<Argument> arguments)
    : m_methodIndex(methodIndex)
    , m_arguments(std::move(arguments))
{
}

// Null covers both an index past the end and another kind. The pointer leads into m_arguments, so
// it must not outlive the call.
template <typename T> const T* MethodCall::get(size_t index, const char* kind) const
{
    if (index < m_arguments.size()) {
        if (auto* argument = std::get_if<T>(&m_arguments[index]))
            return argument;
    }
    Log::msgFormat("Bridge: %s asked for argument %d as %s, which its row does not declare",
        std::string(row().scriptName).c_str(), static_cast<int>(index), kind);
    return nullptr;
}

const std::string* MethodCall::string(size_t index) const
{
    // A missing string is a proper argument, so it is tested first; get would log it as a
    // mismatch.
    if (index < m_arguments.size() && std::holds_alternative<MissingString>(m_arguments[index]))
        return nullptr;
    return get<std::string>(index, "string");
}

double MethodCall::number(size_t index) const
{
    auto* number = get<double>(index, "number");
    return number ? *number : std::numeric_limits<double>::quiet_NaN();
}

int64_t MethodCall::integer(size_t index) const
{
    return saturatingInteger(number(index));
}

bool MethodCall::boolean(size_t index) const
{
    auto* boolean = get<bool>(index, "boolean");
    return boolean && *boolean;
}

const Value& MethodCall::value(size_t index) const
{
    // Static, so the returned reference stays valid when there is no argument to refer to.
    static const Value s_undefined;
    auto* value = get<Value>(index, "object");
    return value ? *value : s_undefined;
}

const std::vector<std::string>* MethodCall::stringArray(size_t index) const
{
    auto* array = get<std::optional<std::vector<std::string>>>(index, "array of strings");
    // Two levels can be empty: get finds no such argument, or the optional it finds holds no
    // array.
    return array && *array ? &**array : nullptr;
}

ScriptCallbackRef MethodCall::callback(size_t index) const
{
    auto* callback = get<ScriptCallbackRef>(index, "function");
    if (callback && *callback)
        return *callback;
    return std::make_shared<EmptyScriptCallback>();
}

bool MethodCall::hasCallback(size_t index) const
{
    // Looks at the variant directly, so asking about another kind logs nothing; a null reference
    // counts as no callback.
    return index < m_arguments.size() && std::holds_alternative<ScriptCallbackRef>(m_arguments[index])
        && std::get<ScriptCallbackRef>(m_arguments[index]);
}

LateAnswerRef MethodCall::answerLater()
{
    // Repeated requests share one handle, because the call takes only one answer.
    if (!m_lateAnswer)
        m_lateAnswer = std::make_shared<LateAnswer>();
    return m_lateAnswer;
}
