#include "script/MethodDispatcher.h"

#include "log/Log.h"
#include "util/NativeException.h"

#include <stdexcept>

void MethodDispatcher::bind(std::string_view scriptName, Handler handler)
{
    auto index = MethodTable::indexOf(scriptName);
    if (!index)
        throw std::logic_error("no method " + std::string(scriptName) + " to bind");
    if (MethodTable::row(*index).answeredBy != AnsweredBy::Host)
        throw std::logic_error(std::string(scriptName) + " is answered in the page agent");
    if (m_handlers[*index])
        throw std::logic_error(std::string(scriptName) + " is bound twice");
    if (!handler)
        throw std::logic_error(std::string(scriptName) + " is bound to nothing");
    m_handlers[*index] = std::move(handler);
}

void MethodDispatcher::unbind(std::string_view scriptName)
{
    if (auto index = MethodTable::indexOf(scriptName))
        m_handlers[*index] = nullptr;
}

bool MethodDispatcher::isBound(size_t methodIndex) const
{
    return methodIndex < m_handlers.size() && m_handlers[methodIndex];
}

Value MethodDispatcher::dispatch(MethodCall& call) const
{
    auto& row = call.row();
    if (!isBound(call.methodIndex())) {
        call.raiseScriptException(MethodTable::notAvailableMessage(row.scriptName));
        return {};
    }
    try {
        return m_handlers[call.methodIndex()](call);
    } catch (const NativeException& exception) {
        // The exception hook saw it when it was raised; it reaches the page as a script
        // exception, as a failure raised in a script call does.
        Log::msgFormat("Bridge: native failure in %s: %@: %@", std::string(row.scriptName).c_str(), exception.name(),
            exception.reason());
        call.raiseScriptException(exception.name() + ": " + exception.reason());
    } catch (const std::exception& exception) {
        Log::msgFormat("Bridge: %s failed: %s", std::string(row.scriptName).c_str(), exception.what());
        call.raiseScriptException("__pdNative." + std::string(row.scriptName) + " failed");
    }
    return {};
}
