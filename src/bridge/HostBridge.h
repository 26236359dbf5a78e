#pragma once

#include "wire/AgentConfiguration.h"
#include "bridge/HostConnection.h"
#include "script/MethodDispatcher.h"
#include "script/ScriptRunner.h"

#include <functional>
#include <glib.h>
#include <memory>
#include <string>
#include <vector>

// The host's end of the bridge: a private unix socket that page agents connect to, the
// method handlers, and the way host script reaches the page's main frame.
class HostBridge final : public ScriptRunner, private HostConnection::Delegate {
public:
    using NativeFailureHandler = std::function<void(const std::string& name, const std::string& reason)>;
    using ConnectionObserver = std::function<void()>;

    HostBridge();
    ~HostBridge() override;

    // Makes the socket in a new 0700 folder under the user's runtime folder. False with a
    // reason when that fails.
    bool start(std::string& error);

    MethodDispatcher& methods() { return m_methods; }

    const std::string& socketFolder() const { return m_socketFolder; }
    const std::string& socketPath() const { return m_socketPath; }
    AgentConfiguration agentConfiguration(std::string htmlFolder, std::string stringsFolder) const;

    // Host script for the page's main frame: inside a call it rides in the reply, otherwise it
    // goes at once to the page: the newest connection that has called the host (a web process
    // without the bundle's page never does), else the newest one; with none it is dropped with
    // a log line.
    void runScript(std::string code, std::string description) override;

    // The web process was replaced: its connections and the callbacks they carried end here.
    void retireConnections();
    size_t connectionCount() const;
    bool hasPage() const;

    // Until the exception hook takes them, native failures of the agent are logged.
    void setNativeFailureHandler(NativeFailureHandler handler) { m_nativeFailureHandler = std::move(handler); }
    void setConnectionObserver(ConnectionObserver observer) { m_connectionObserver = std::move(observer); }

private:
    static gboolean onAcceptable(int fd, GIOCondition, gpointer) noexcept;
    void accept();

    void connectionAuthenticated(HostConnection&) override;
    void connectionCalledFirst(HostConnection&) override;
    void connectionClosed(HostConnection&) override;
    void nativeFailureInPage(const std::string& name, const std::string& reason) override;

    MethodDispatcher m_methods;
    std::string m_token;
    std::string m_socketFolder;
    std::string m_socketPath;
    int m_listenFd { -1 };
    guint m_acceptSource { 0 };
    std::vector<std::shared_ptr<HostConnection>> m_connections;
    std::weak_ptr<HostConnection> m_activeConnection;
    bool m_activeHasCalled { false };
    NativeFailureHandler m_nativeFailureHandler;
    ConnectionObserver m_connectionObserver;
};
