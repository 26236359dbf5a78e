#include "bridge/HostBridge.h"

#include "bridge/SocketTransport.h"
#include "log/Log.h"
#include "util/GUniquePtr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string newToken()
{
    uint8_t bytes[16];
    size_t filled = 0;
    while (filled < sizeof(bytes)) {
        ssize_t count = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            g_error("Bridge: no random bytes for the page token");
        filled += static_cast<size_t>(count);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (auto byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 0xf];
    }
    return token;
}

} // namespace

HostBridge::HostBridge()
    : m_token(newToken())
{
}

HostBridge::~HostBridge()
{
    if (m_acceptSource)
        g_source_remove(m_acceptSource);
    auto connections = std::move(m_connections);
    for (auto& connection : connections)
        connection->close({ });
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (!m_socketPath.empty())
        g_unlink(m_socketPath.c_str());
    if (!m_socketFolder.empty())
        g_rmdir(m_socketFolder.c_str());
}

bool HostBridge::start(std::string& error)
{
    GUniquePtr<char> templatePath(g_build_filename(g_get_user_runtime_dir(), "plivox-desktop-XXXXXX", nullptr));
    if (!g_mkdtemp_full(templatePath.get(), 0700)) {
        error = std::string("cannot make the bridge folder: ") + g_strerror(errno);
        return false;
    }
    m_socketFolder = templatePath.get();
    GUniquePtr<char> socketPath(g_build_filename(m_socketFolder.c_str(), "bridge", nullptr));
    m_socketPath = socketPath.get();

    sockaddr_un address { };
    address.sun_family = AF_UNIX;
    if (m_socketPath.size() >= sizeof(address.sun_path)) {
        error = "the bridge socket path is too long: " + m_socketPath;
        return false;
    }
    memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);

    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0
        || listen(m_listenFd, 8) < 0) {
        error = std::string("cannot listen on the bridge socket: ") + g_strerror(errno);
        return false;
    }
    m_acceptSource = g_unix_fd_add(m_listenFd, G_IO_IN, onAcceptable, this);
    return true;
}

AgentConfiguration HostBridge::agentConfiguration(std::string htmlFolder, std::string stringsFolder) const
{
    return { m_socketPath, m_token, std::move(htmlFolder), std::move(stringsFolder) };
}

gboolean HostBridge::onAcceptable(int, GIOCondition, gpointer data) noexcept
{
    try {
        static_cast<HostBridge*>(data)->accept();
    } catch (const std::exception& exception) {
        Log::msgFormat("Bridge: accepting a page connection failed: %s", exception.what());
    } catch (...) {
    }
    return G_SOURCE_CONTINUE;
}

void HostBridge::accept()
{
    while (true) {
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Only our own user's processes may talk to the host; the token comes next.
        ucred credentials { };
        socklen_t length = sizeof(credentials);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) < 0 || credentials.uid != getuid()) {
            Log::msgFormat("Bridge: refused a connection from uid %d", static_cast<int>(credentials.uid));
            close(fd);
            continue;
        }
        auto transport = std::make_unique<SocketTransport>(fd);
        auto* transportPointer = transport.get();
        HostConnection::Delegate* delegate = this;
        auto connection = std::make_shared<HostConnection>(m_methods, m_token, std::move(transport), delegate);
        transportPointer->attach(connection);
        m_connections.push_back(std::move(connection));
    }
}

void HostBridge::runScript(std::string code, std::string description)
{
    auto connection = m_activeConnection.lock();
    if (!connection || !connection->isAuthenticated()) {
        Log::msgFormat("Bridge: no page to run \"%@\" in", description);
        return;
    }
    connection->deliver(Action::runScript(std::move(code), std::move(description)));
}

void HostBridge::retireConnections()
{
    auto connections = m_connections;
    for (auto& connection : connections)
        connection->close("its web process was replaced");
    m_activeConnection.reset();
    m_activeHasCalled = false;
}

size_t HostBridge::connectionCount() const
{
    return m_connections.size();
}

bool HostBridge::hasPage() const
{
    auto connection = m_activeConnection.lock();
    return connection && connection->isAuthenticated();
}

void HostBridge::connectionAuthenticated(HostConnection& connection)
{
    auto active = m_activeConnection.lock();
    if (!active || !active->isOpen() || !m_activeHasCalled) {
        m_activeConnection = connection.weak_from_this();
        m_activeHasCalled = false;
    }
    if (m_connectionObserver)
        m_connectionObserver();
}

void HostBridge::connectionCalledFirst(HostConnection& connection)
{
    m_activeConnection = connection.weak_from_this();
    m_activeHasCalled = true;
}

void HostBridge::connectionClosed(HostConnection& connection)
{
    std::erase_if(m_connections, [&](auto& candidate) { return candidate.get() == &connection; });
}

void HostBridge::nativeFailureInPage(const std::string& name, const std::string& reason)
{
    if (m_nativeFailureHandler) {
        m_nativeFailureHandler(name, reason);
        return;
    }
    Log::msgFormat("Native failure in the page: %@: %@", name, reason);
}
