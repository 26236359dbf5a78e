/*
 * Listens on a unix socket in a locked folder of its own, wraps each accepted socket in a
 * HostConnection and decides which one is the page. After start, updateAccepting adds or removes
 * the listening source as connections arrive, authenticate and close. A page is bound once an
 * authenticated connection and pageClaimed agree on a claim, in either order, and deliverToPage
 * then sends it the host's actions. m_connections owns the connections, while m_page only refers
 * to one of them weakly.
 */
#include "bridge/HostBridge.h"

#include "bridge/SocketTransport.h"
#include "log/Log.h"
#include "util/Boundary.h"
#include "util/GUniquePtr.h"
#include "wire/RandomToken.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* s_folderPrefix = "plivox-desktop-";

std::string newToken()
{
    auto token = newRandomToken();
    // g_error ends the process, so the dereference below is reached only with a token.
    if (!token)
        g_error("Bridge: no random bytes for the page token");
    return *token;
}

} // namespace

HostBridge::HostBridge()
    : m_token(newToken())
{
}

size_t HostBridge::removeLeftoverFolders()
{
    FileDescriptor runtime(open(g_get_user_runtime_dir(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return runtime ? NoFollow::removeAbandonedTemporaries(runtime.get(), s_folderPrefix) : 0;
}

HostBridge::~HostBridge()
{
    // Whoever watches may be going too.
    m_pageLostObserver = nullptr;
    m_scriptFailureObserver = nullptr;
    if (m_acceptSource)
        g_source_remove(m_acceptSource);
    if (m_acceptRetry)
        g_source_remove(m_acceptRetry);
    // Closed first, so that connections closing below do not start accepting again.
    if (m_listenFd >= 0)
        close(std::exchange(m_listenFd, -1));
    // Moved out first, because close calls back into connectionClosed, which erases from
    // m_connections; looping over the member itself would walk a vector that changes underneath.
    auto connections = std::move(m_connections);
    for (auto& connection : connections)
        connection->close({});
    // The socket goes before its folder, since rmdir removes only an empty one.
    if (!m_socketPath.empty())
        g_unlink(m_socketPath.c_str());
    if (!m_socketFolder.empty())
        g_rmdir(m_socketFolder.c_str());
}

bool HostBridge::start(std::string& error)
{
    const char* runtime = g_get_user_runtime_dir();
    FileDescriptor parent(open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto folder = parent ? NoFollow::createTemporaryFolder(parent.get(), s_folderPrefix) : std::nullopt;
    if (!folder) {
        error = std::string("cannot make the bridge folder: ") + g_strerror(errno);
        return false;
    }
    // Held for the host's life: while it is, no other host's start takes the folder for a leftover.
    m_folderLock = std::move(folder->file);
    GUniquePtr<char> folderPath(g_build_filename(runtime, folder->name.c_str(), nullptr));
    // Stored before the socket exists, so the destructor also removes the folder when a later step
    // of start fails.
    m_socketFolder = folderPath.get();
    GUniquePtr<char> socketPath(g_build_filename(m_socketFolder.c_str(), "bridge", nullptr));
    m_socketPath = socketPath.get();

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with the 108 bytes sun_path has on Linux, a path of 107
    // characters passes and one of 108 does not.
    if (m_socketPath.size() >= sizeof(address.sun_path)) {
        error = "the bridge socket path is too long: " + m_socketPath;
        return false;
    }
    memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);

    // Non-blocking, so that the loop in accept ends when the queue is empty instead of stalling
    // the main loop. On failure the descriptor stays in m_listenFd for the destructor to close.
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0
        || listen(m_listenFd, 8) < 0) {
        error = std::string("cannot listen on the bridge socket: ") + g_strerror(errno);
        return false;
    }
    updateAccepting();
    return true;
}

AgentConfiguration HostBridge::agentConfiguration(std::string htmlFolder, std::string stringsFolder) const
{
    return { m_socketPath, m_token, std::move(htmlFolder), std::move(stringsFolder) };
}

gboolean HostBridge::onAcceptable(int, GIOCondition, gpointer data) noexcept
{
    atBoundary("Accepting a page connection", [&] { static_cast<HostBridge*>(data)->accept(); });
    return G_SOURCE_CONTINUE;
}

gboolean HostBridge::onAcceptRetry(gpointer data) noexcept
{
    auto* bridge = static_cast<HostBridge*>(data);
    // This source ends with the return below. Its id is forgotten first, so that accept can start
    // a new timer and updateAccepting may want the listening source again.
    bridge->m_acceptRetry = 0;
    atBoundary("Accepting a page connection", [&] { bridge->accept(); });
    return G_SOURCE_REMOVE;
}

size_t HostBridge::unauthenticatedCount() const
{
    return static_cast<size_t>(std::count_if(m_connections.begin(), m_connections.end(),
        [](auto& connection) { return connection->isOpen() && !connection->isAuthenticated(); }));
}

void HostBridge::updateAccepting()
{
    if (m_listenFd < 0)
        return;
    // While out of descriptors the retry timer alone tries again: a listening source would
    // find the same waiting connection on every loop iteration and spin.
    bool wanted = !m_acceptRetry && m_connections.size() < maxConnections
        && unauthenticatedCount() < maxUnauthenticatedConnections;
    // Each branch looks at m_acceptSource, so repeated calls add or remove nothing twice. With 16
    // connections still without the token the source goes; once one of them authenticates or
    // closes it comes back, if fewer than 64 are left in all.
    if (wanted && !m_acceptSource)
        m_acceptSource = g_unix_fd_add(m_listenFd, G_IO_IN, onAcceptable, this);
    else if (!wanted && m_acceptSource)
        g_source_remove(std::exchange(m_acceptSource, 0));
}

void HostBridge::pauseForDescriptors(int error)
{
    // One log line for each shortage, however many retries fail; accept clears the flag with the
    // next connection it takes.
    if (!m_descriptorsExhausted) {
        m_descriptorsExhausted = true;
        Log::msgFormat("Bridge: cannot take page connections for now (%@); trying again every %lld ms",
            std::string(g_strerror(error)), static_cast<long long>(acceptRetryDelay.count()));
    }
    if (!m_acceptRetry)
        m_acceptRetry = g_timeout_add(static_cast<guint>(acceptRetryDelay.count()), onAcceptRetry, this);
}

void HostBridge::accept()
{
    while (m_connections.size() < maxConnections && unauthenticatedCount() < maxUnauthenticatedConnections) {
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Neither error concerns the connections still waiting: a signal interrupted the call,
            // or a peer left before it was taken.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseForDescriptors(errno);
            // An empty queue (EAGAIN) ends here as well.
            break;
        }
        if (m_descriptorsExhausted) {
            m_descriptorsExhausted = false;
            Log::msg("Bridge: taking page connections again");
        }
        // Only our own user's processes may talk to the host; the token comes next.
        ucred credentials {};
        socklen_t length = sizeof(credentials);
        // SO_PEERCRED is what the kernel recorded about the peer, not something the peer sends.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) < 0 || credentials.uid != getuid()) {
            Log::msgFormat("Bridge: refused a connection from uid %d", static_cast<int>(credentials.uid));
            close(fd);
            continue;
        }
        auto transport = std::make_unique<SocketTransport>(fd);
        auto* transportPointer = transport.get();
        // Converted here because the Delegate base is private: inside make_shared the conversion
        // from HostBridge would not be accessible.
        HostConnection::Delegate* delegate = this;
        auto connection = std::make_shared<HostConnection>(m_methods, m_token, std::move(transport), delegate);
        connection->setDeadline(helloTimeout, "no token within 2 s");
        // Listed before the transport is attached, so a connection that closes at once has an
        // entry for connectionClosed to erase.
        m_connections.push_back(connection);
        transportPointer->attach(connection);
    }
    updateAccepting();
}

std::shared_ptr<HostConnection> HostBridge::page() const
{
    auto connection = m_page.lock();
    // While a connection closes it still exists but is no longer open, so it counts as no page
    // even before connectionClosed resets m_page.
    return connection && connection->isOpen() ? connection : nullptr;
}

void HostBridge::pageClaimed(const std::string& claim)
{
    if (claim.empty())
        return;
    auto previous = page();
    // A repeated claim is ignored only while its page is connected; otherwise the search below
    // runs again.
    if (claim == m_pageClaim && previous)
        return;
    m_pageClaim = claim;
    if (previous && previous->claim() != claim) {
        m_page.reset();
        previous->close("its web process no longer shows the host's page");
    }
    std::shared_ptr<HostConnection> claimed;
    for (auto& connection : m_connections) {
        if (connection->isAuthenticated() && connection->claim() == claim) {
            claimed = connection;
            break;
        }
    }
    // Without a match the claim stays in m_pageClaim, and connectionAuthenticated binds the
    // connection whose hello presents it later.
    if (claimed)
        bindPage(*claimed);
}

void HostBridge::bindPage(HostConnection& connection)
{
    // Set before resume below, since the frames resume goes on to read pass through admit, which
    // compares their connection with page().
    m_page = connection.weak_from_this();
    Log::msgFormat(
        "Bridge: page connection %llu shows the host's page", static_cast<unsigned long long>(connection.identifier()));
    // Ends the claim deadline that admit may have set, before resume handles the held message.
    connection.clearDeadline();
    connection.resume();
}

void HostBridge::runScript(std::string code, std::string description)
{
    static_cast<void>(runScriptInPage(std::move(code), std::move(description)));
}

bool HostBridge::runScriptInPage(std::string code, std::string description)
{
    return deliverToPage(Action::runScript(std::move(code), std::move(description)), "run");
}

bool HostBridge::sendToPage(Action action)
{
    return deliverToPage(std::move(action), "run");
}

void HostBridge::callPageFunction(std::string expression, std::string description)
{
    static_cast<void>(deliverToPage(Action::callPageFunction(std::move(expression), std::move(description)), "call"));
}

bool HostBridge::deliverToPage(Action action, const char* verb)
{
    auto connection = page();
    if (!connection) {
        Log::msgFormat("Bridge: no page to %s \"%@\" in", verb, action.description);
        return false;
    }
    return connection->deliver(std::move(action));
}

void HostBridge::retireConnections()
{
    // The copy keeps the loop valid and the connections alive while each close erases its entry
    // from m_connections.
    auto connections = m_connections;
    for (auto& connection : connections)
        connection->close("its web process was replaced");
    // Reset after the loop, so that connectionClosed still recognises the page among the closing
    // connections. Without a claim, no later hello can be bound until pageClaimed names one.
    m_page.reset();
    m_pageClaim.clear();
}

size_t HostBridge::connectionCount() const
{
    return m_connections.size();
}

bool HostBridge::hasPage() const
{
    return page() != nullptr;
}

void HostBridge::connectionAuthenticated(HostConnection& connection)
{
    connection.clearDeadline();
    // The connection is itself authenticated by now, so it has to be left out or it would match
    // its own claim.
    bool repeated = std::any_of(m_connections.begin(), m_connections.end(), [&](auto& other) {
        return other.get() != &connection && other->isAuthenticated() && other->claim() == connection.claim();
    });
    if (repeated) {
        // Claims are random per process: a second one is an impostor.
        connection.close("its claim was presented by another connection");
        return;
    }
    if (connection.claim() == m_pageClaim && !page())
        bindPage(connection);
    // An authenticated connection no longer counts against the cap of 16, which may let accepting
    // go on.
    updateAccepting();
    if (m_connectionObserver)
        m_connectionObserver();
}

HostConnection::Admission HostBridge::admit(HostConnection& connection)
{
    if (page().get() == &connection)
        return HostConnection::Admission::Answer;
    // The held connection handles no further frame, so this deadline runs on until bindPage clears
    // it or it closes the connection.
    connection.setDeadline(claimTimeout,
        "refused: only the web process that shows the host's page is answered, and no claim named this one within 2 s");
    return HostConnection::Admission::Hold;
}

void HostBridge::connectionClosed(HostConnection& connection)
{
    // Compared through m_page directly, because page() answers null for a connection that has
    // already closed.
    bool wasPage = m_page.lock().get() == &connection;
    if (wasPage)
        m_page.reset();
    // This may drop the last owner, so the connection is not touched afterwards, and a caller that
    // goes on using it needs a reference of its own.
    std::erase_if(m_connections, [&](auto& candidate) { return candidate.get() == &connection; });
    updateAccepting();
    // Told last, when the list and m_page are up to date and hasPage answers false.
    if (wasPage && m_pageLostObserver)
        m_pageLostObserver();
}

void HostBridge::scriptFailedInPage(HostConnection& connection, const std::string& description)
{
    // Only the page's own scripts count: another connection never ran one.
    if (page().get() == &connection && m_scriptFailureObserver)
        m_scriptFailureObserver(description);
}

void HostBridge::nativeFailureInPage(const std::string& name, const std::string& reason)
{
    // A handler replaces the log line; the failure is not reported twice.
    if (m_nativeFailureHandler) {
        m_nativeFailureHandler(name, reason);
        return;
    }
    Log::msgFormat("Native failure in the page: %@: %@", name, reason);
}
