#include "bridge/SocketTransport.h"

#include "bridge/HostConnection.h"

#include <cerrno>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t s_readChunk = 256 * 1024;

} // namespace

SocketTransport::SocketTransport(int fd)
    : m_fd(fd)
{
}

SocketTransport::~SocketTransport()
{
    close();
}

void SocketTransport::attach(std::weak_ptr<HostConnection> connection)
{
    m_connection = std::move(connection);
    GSource* source = g_unix_fd_source_new(m_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(onReadable)), this, nullptr);
    // The main loop takes a source that cannot recurse out of its poll set while it runs and
    // puts it back afterwards, which wakes the loop once more for nothing: two extra system
    // calls and a spare loop iteration on every call from the page. Reading is safe to nest
    // (each frame is copied out before it is handled), so the source may recurse.
    g_source_set_can_recurse(source, TRUE);
    // The page's script waits for every call; ahead of the toolkit's sources, a ready call is
    // answered without first checking the display connection for events.
    g_source_set_priority(source, G_PRIORITY_HIGH);
    m_readSource = g_source_attach(source, nullptr);
    g_source_unref(source);
}

void SocketTransport::close()
{
    if (m_readSource)
        g_source_remove(std::exchange(m_readSource, 0));
    if (m_writeSource)
        g_source_remove(std::exchange(m_writeSource, 0));
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    m_queue.clear();
}

void SocketTransport::send(std::string frame)
{
    if (m_fd < 0)
        return;
    m_queue.push_back(std::move(frame));
    if (m_writeSource)
        return;
    if (!flush()) {
        if (auto connection = m_connection.lock())
            connection->close("writing to the page agent failed");
        return;
    }
    if (!m_queue.empty())
        m_writeSource = g_unix_fd_add(m_fd, G_IO_OUT, onWritable, this);
}

bool SocketTransport::flush()
{
    while (!m_queue.empty()) {
        auto& front = m_queue.front();
        ssize_t written = ::send(m_fd, front.data() + m_offset, front.size() - m_offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        m_offset += static_cast<size_t>(written);
        if (m_offset == front.size()) {
            m_queue.pop_front();
            m_offset = 0;
        }
    }
    return true;
}

gboolean SocketTransport::onWritable(int, GIOCondition, gpointer data) noexcept
{
    auto* transport = static_cast<SocketTransport*>(data);
    try {
        auto connection = transport->m_connection.lock();
        if (!transport->flush()) {
            transport->m_writeSource = 0;
            if (connection)
                connection->close("writing to the page agent failed");
            return G_SOURCE_REMOVE;
        }
        if (transport->m_queue.empty()) {
            transport->m_writeSource = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    } catch (...) {
        transport->m_writeSource = 0;
        return G_SOURCE_REMOVE;
    }
}

gboolean SocketTransport::onReadable(int, GIOCondition condition, gpointer data) noexcept
{
    auto* transport = static_cast<SocketTransport*>(data);
    try {
        // Keeps the connection, and so this transport, alive until the callback is done.
        auto connection = transport->m_connection.lock();
        if (!connection) {
            transport->m_readSource = 0;
            return G_SOURCE_REMOVE;
        }
        uint8_t buffer[s_readChunk];
        while (transport->m_fd >= 0 && connection->isOpen()) {
            ssize_t count = ::recv(transport->m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (count > 0) {
                connection->receive(buffer, static_cast<size_t>(count));
                // A short read emptied the socket: the next arrival wakes the loop again, so
                // a call costs no extra read that would only find nothing.
                if (static_cast<size_t>(count) < sizeof(buffer))
                    return transport->m_fd >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !(condition & (G_IO_HUP | G_IO_ERR)))
                return G_SOURCE_CONTINUE;
            // End of stream or a failed socket: the agent is gone.
            transport->m_readSource = 0;
            connection->close(count == 0 ? "page agent disconnected" : "reading from the page agent failed");
            return G_SOURCE_REMOVE;
        }
        if (transport->m_fd >= 0)
            return G_SOURCE_CONTINUE;
        return G_SOURCE_REMOVE;
    } catch (...) {
        return G_SOURCE_REMOVE;
    }
}
