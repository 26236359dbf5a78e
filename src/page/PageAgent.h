#pragma once

#include "page/AgentConnection.h"
#include "page/NativeObjectBackend.h"
#include "util/GRefPtr.h"
#include "wire/AgentConfiguration.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <webkit/webkit-web-process-extension.h>

class PXJSFunctionCall;

// The host's agent inside one web process: it connects to the host, gives trusted frames
// their __pdNative, keeps the page functions the host holds, and does what the host asks.
class PageAgent final : public NativeObjectBackend {
public:
    static void initialize(WebKitWebProcessExtension*, GVariant* userData);

    uint32_t keepFunction(JSCValue*) override;
    void forgetFunction(uint32_t callbackId) override;
    HostReply callHost(uint16_t methodIndex, GVariant* arguments) override;
    std::optional<std::string> performActions(std::vector<Action>&) override;

private:
    explicit PageAgent(AgentConfiguration);

    void windowObjectCleared(WebKitWebPage*, WebKitFrame*);
    void claimPage(WebKitWebPage*);
    void performAction(Action&, std::optional<std::string>& exception);

    static void onWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame*, gpointer) noexcept;
    static void nativeExceptionHook(const class NativeException&);

    AgentConfiguration m_configuration;
    // Names this process to the host: sent in the hello, and to the view when this process
    // shows the trusted page, which is how the host knows which connection is the page's.
    std::string m_claim;
    AgentConnection m_connection;
    GRefPtr<JSCContext> m_mainContext;
    std::unordered_map<uint32_t, std::shared_ptr<PXJSFunctionCall>> m_functions;
    uint32_t m_lastCallbackId { 0 };
};
