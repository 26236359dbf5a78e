#include "script/MethodDispatcher.h"

#include "log/Log.h"
#include "util/NativeException.h"

#include <stdexcept>

namespace {

// A failure that did not come through raiseNativeException: the hook has not seen it yet.
void reportFailure(const MethodRow& row, const char* what)
{
    std::string method = "__pdNative." + std::string(row.scriptName);
    Log::msgFormat("Bridge: %@ failed: %@", method, what);
    reportNativeException(NativeException(method + " failed", what));
}

} // namespace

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
        // The exception hook saw it when it was raised.
        Log::msgFormat("Bridge: native failure in %s: %@: %@", std::string(row.scriptName).c_str(), exception.name(),
            exception.reason());
    } catch (const std::exception& exception) {
        reportFailure(row, exception.what());
    } catch (...) {
        reportFailure(row, "an exception of unknown type");
    }
    // A script-callable method never throws into the page: once the hook has had the failure,
    // the call answers undefined, as a row without a result does.
    return {};
}
