#include "page/engine/PXJSFunctionCall.h"

#include "page/engine/MainQueue.h"
#include "page/engine/PXJSUtil.h"

std::shared_ptr<PXJSFunctionCall> PXJSFunctionCall::initWithFunctionObject(JSCValue* function)
{
    return std::shared_ptr<PXJSFunctionCall>(new PXJSFunctionCall(function));
}

PXJSFunctionCall::PXJSFunctionCall(JSCValue* function)
{
    if (PXJSUtil::IsNullOrUndefined(function))
        return;
    // Holding the wrapper is the protection.
    m_jsObjectRef = GRefPtr<JSCValue>(function);
    m_jsContextRef = GRefPtr<JSCContext>(jsc_value_get_context(function));
}

PXJSFunctionCall::~PXJSFunctionCall()
{
    if (isEmpty())
        return;
    // Always through the queue, even on the main thread: the last holder may be a closure that is
    // being torn down inside a call into the engine.
    postToMainQueue([function = std::move(m_jsObjectRef), context = std::move(m_jsContextRef)]() mutable {
        function = nullptr;
        context = nullptr;
    });
}

void PXJSFunctionCall::invokeAsyncWithArguments(JSArguments arguments, std::string description) const
{
    if (isEmpty())
        return;
    PXJSUtil::callAsyncJSFunction(
        m_jsObjectRef.get(), m_jsContextRef.get(), std::move(arguments), std::move(description));
}
