#pragma once

#include "page/HostReply.h"
#include "wire/WireProtocol.h"

#include <cstdint>
#include <glib.h>
#include <jsc/jsc.h>
#include <optional>
#include <string>
#include <vector>

// What __pdNative needs from the agent: the host, and a place for the page's functions.
class NativeObjectBackend {
public:
    virtual ~NativeObjectBackend() = default;

    // Keeps a page function protected until the host releases it; its callback id.
    virtual uint32_t keepFunction(JSCValue*) = 0;
    // Drops functions the host never heard of (their call did not reach it).
    virtual void forgetFunction(uint32_t callbackId) = 0;
    virtual HostReply callHost(uint16_t methodIndex, GVariant* arguments) = 0;
    // Performs the reply's actions in order; the message of a script exception to raise, if any.
    virtual std::optional<std::string> performActions(std::vector<Action>&) = 0;
};
