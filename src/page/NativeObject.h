#pragma once

#include "page/AgentArgument.h"
#include "page/NativeObjectBackend.h"
#include "util/GRefPtr.h"

#include <jsc/jsc.h>

// __pdNative: one script function per method-table row, in a read-only property of the
// window. A call marshals its arguments by the row's kinds, is answered here or by the host,
// performs the reply's actions and returns the result.
class NativeObject {
public:
    static constexpr const char* propertyName = "__pdNative";

    // The object with the 52 functions, bound to the backend (which must outlive the context).
    static GRefPtr<JSCValue> create(JSCContext*, NativeObjectBackend&);
    // Defines window.__pdNative in the context's global object; it cannot be replaced or removed.
    static void install(JSCContext*, NativeObjectBackend&);

    // The row's arguments from the script values (null entries count as not passed).
    // Page functions are handed to the backend; their ids are added to callbackIds.
    static AgentArguments collectArguments(size_t methodIndex, GPtrArray* arguments, JSCContext*, NativeObjectBackend&,
        std::vector<uint32_t>& callbackIds);
    // The same as the row's argument tuple on the wire.
    static GRefPtr<GVariant> argumentsVariant(size_t methodIndex, const AgentArguments&);
    static GRefPtr<GVariant> marshalArguments(size_t methodIndex, GPtrArray* arguments, JSCContext*,
        NativeObjectBackend&, std::vector<uint32_t>& callbackIds);
};
