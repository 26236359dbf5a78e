#pragma once

#include "script/ScriptCallback.h"

#include <cstdint>
#include <memory>
#include <thread>

class HostConnection;

// A page function named by its callback id on one connection. Calls and the final release
// go to the page in order on the host's main thread; once the connection is gone they are
// dropped quietly.
class ConnectionScriptCallback final : public ScriptCallback {
public:
    ConnectionScriptCallback(std::weak_ptr<HostConnection>, uint32_t callbackId);
    ~ConnectionScriptCallback() override;

    void invokeAsyncWithArguments(Value::Array arguments, std::string description) override;
    void invokeAsyncWithPreparedArguments(
        Value::Array arguments, std::vector<std::string> argumentJSON, std::string description) override;
    uint32_t callbackId() const { return m_callbackId; }

private:
    std::weak_ptr<HostConnection> m_connection;
    uint32_t m_callbackId;
    std::thread::id m_thread;
};
