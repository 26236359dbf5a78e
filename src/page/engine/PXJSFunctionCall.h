#pragma once

#include "page/engine/JSArgument.h"
#include "util/GRefPtr.h"

#include <jsc/jsc.h>
#include <memory>
#include <string>

// A page function that a native method keeps until it calls it back. While the reference exists
// the function is protected from garbage collection; the protection is released on the main
// queue, whichever thread lets go of the last holder. Shared by the closures of pending work.
class PXJSFunctionCall {
public:
    // Made on the main thread from the value the page passed. Null and undefined (and a null
    // pointer) give an empty reference, which does nothing when called.
    static std::shared_ptr<PXJSFunctionCall> initWithFunctionObject(JSCValue* function);

    ~PXJSFunctionCall();
    PXJSFunctionCall(const PXJSFunctionCall&) = delete;
    PXJSFunctionCall& operator=(const PXJSFunctionCall&) = delete;

    // From any thread: calls the function through the page's forwarder on the main thread
    // (at once when already there), with no completion.
    void invokeAsyncWithArguments(JSArguments, std::string description) const;

    bool isEmpty() const { return !m_jsObjectRef; }
    JSCValue* jsObjectRef() const { return m_jsObjectRef.get(); }
    JSCContext* jsContextRef() const { return m_jsContextRef.get(); }

private:
    explicit PXJSFunctionCall(JSCValue* function);

    GRefPtr<JSCValue> m_jsObjectRef;
    GRefPtr<JSCContext> m_jsContextRef;
};
