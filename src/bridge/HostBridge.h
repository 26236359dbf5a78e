#pragma once

#include "bridge/HostConnection.h"
#include "bridge/PageActionSink.h"
#include "script/MethodDispatcher.h"
#include "script/ScriptRunner.h"
#include "util/NoFollowFiles.h"
#include "wire/AgentConfiguration.h"

#include <chrono>
#include <functional>
#include <glib.h>
#include <memory>
#include <string>
#include <vector>

// The host's end of the bridge: a private unix socket that page agents connect to, the
// method handlers, and the way host script reaches the page's main frame.
//
// Every web process gets the token and connects, but only one shows the host's page: the one
// whose claim reaches the view through WebKit (see pageClaimed). Only that connection is
// answered; another one's message is held until its claim comes, and refused (the connection
// closed) when none does in time.
class HostBridge final : public ScriptRunner, public PageActionSink, private HostConnection::Delegate {
public:
    using NativeFailureHandler = std::function<void(const std::string& name, const std::string& reason)>;
    using ConnectionObserver = std::function<void()>;

    // What a connection may cost. One without the token is cheap and short-lived; past the caps
    // the host stops accepting (new ones wait in the socket's queue) until a place frees.
    static constexpr std::chrono::milliseconds helloTimeout { 2000 };
    // The page's first call can come before its claim, which takes another path.
    static constexpr std::chrono::milliseconds claimTimeout { 2000 };
    static constexpr size_t maxUnauthenticatedConnections = 16;
    static constexpr size_t maxConnections = 64;
    // Out of descriptors, accepting pauses and is tried again this much later.
    static constexpr std::chrono::milliseconds acceptRetryDelay { 250 };

    HostBridge();
    ~HostBridge() override;

    // Makes the socket in a new 0700 folder under the user's runtime folder, named for this
    // process and locked while the bridge lives. False with a reason when that fails.
    bool start(std::string& error);

    // Removes the bridge folders that hosts killed before they could remove theirs left in the
    // user's runtime folder; a running host's folder is kept. How many went.
    static size_t removeLeftoverFolders();

    MethodDispatcher& methods() { return m_methods; }

    const std::string& socketFolder() const { return m_socketFolder; }
    const std::string& socketPath() const { return m_socketPath; }
    AgentConfiguration agentConfiguration(std::string htmlFolder, std::string stringsFolder) const;

    // The web process that shows the view's trusted page made this claim (it came through the
    // view, which no other process can reach). The connection whose hello presented it becomes
    // the page's, now or when it authenticates; a different claim later (a replacement process)
    // takes the page from the connection that had it, which is closed.
    void pageClaimed(const std::string& claim);

    // Host script for the page's main frame: inside a call it rides in the reply, otherwise it
    // goes at once to the page's connection; with none it is dropped with a log line (and
    // runScriptInPage answers false).
    void runScript(std::string code, std::string description) override;
    [[nodiscard]] bool runScriptInPage(std::string code, std::string description) override;
    // The page port's commands, sent like runScript.
    [[nodiscard]] bool sendToPage(Action) override;
    // The expression's value in the page's main frame, called through the page's forwarder as
    // a callback is; sent like runScript.
    void callPageFunction(std::string expression, std::string description);

    // The web process was replaced: its connections and the callbacks they carried end here.
    void retireConnections();
    size_t connectionCount() const;
    bool hasPage() const;
    // Whether new connections wait in the socket's queue (at a cap, or out of descriptors).
    bool isAcceptPaused() const { return m_listenFd >= 0 && !m_acceptSource; }

    // Until the exception hook takes them, native failures of the agent are logged.
    void setNativeFailureHandler(NativeFailureHandler handler) { m_nativeFailureHandler = std::move(handler); }
    // Told each time a connection shows the token.
    void setConnectionObserver(ConnectionObserver observer) { m_connectionObserver = std::move(observer); }
    // Told when the page's connection closes, for whatever reason: that page can no longer call
    // the host, nor be asked anything.
    void setPageLostObserver(ConnectionObserver observer) { m_pageLostObserver = std::move(observer); }
    // Told when a script the host sent the page threw there, with the script's description.
    using ScriptFailureObserver = std::function<void(const std::string& description)>;
    void setScriptFailureObserver(ScriptFailureObserver observer) { m_scriptFailureObserver = std::move(observer); }

private:
    static gboolean onAcceptable(int fd, GIOCondition, gpointer) noexcept;
    static gboolean onAcceptRetry(gpointer) noexcept;
    void accept();
    void pauseForDescriptors(int error);
    void updateAccepting();
    size_t unauthenticatedCount() const;
    std::shared_ptr<HostConnection> page() const;
    // Sends one action to the page, or logs that there is none ("no page to <verb> ...");
    // whether a page took it.
    bool deliverToPage(Action, const char* verb);
    void bindPage(HostConnection&);

    void connectionAuthenticated(HostConnection&) override;
    HostConnection::Admission admit(HostConnection&) override;
    void connectionClosed(HostConnection&) override;
    void nativeFailureInPage(const std::string& name, const std::string& reason) override;
    void scriptFailedInPage(HostConnection&, const std::string& description) override;

    MethodDispatcher m_methods;
    std::string m_token;
    FileDescriptor m_folderLock;
    std::string m_socketFolder;
    std::string m_socketPath;
    int m_listenFd { -1 };
    guint m_acceptSource { 0 };
    guint m_acceptRetry { 0 };
    bool m_descriptorsExhausted { false };
    std::vector<std::shared_ptr<HostConnection>> m_connections;
    std::string m_pageClaim;
    std::weak_ptr<HostConnection> m_page;
    NativeFailureHandler m_nativeFailureHandler;
    ConnectionObserver m_connectionObserver;
    ConnectionObserver m_pageLostObserver;
    ScriptFailureObserver m_scriptFailureObserver;
};
