#include "bridge/SocketTransport.h"

#include "bridge/HostConnection.h"
#include "log/Log.h"
#include "util/Boundary.h"
#include "wire/BriefWait.h"

#include <cerrno>
#include <cstring>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t s_readChunk = 256 * 1024;

// How long a run of calls may hold the main loop before the window's own sources get their turn.
constexpr std::chrono::milliseconds s_runBudget { 2 };

// One buffer for every connection: the connection copies what it is given before it handles
// any of it, so a read nested inside a handler may reuse the buffer.
std::vector<uint8_t>& readBuffer()
{
    static std::vector<uint8_t> s_buffer(s_readChunk);
    return s_buffer;
}

} // namespace

SocketTransport::SocketTransport(int fd, std::chrono::microseconds runGap)
    : m_fd(fd)
    , m_runGap(runGap)
{
}

SocketTransport::~SocketTransport()
{
    close();
}

void SocketTransport::attach(std::weak_ptr<HostConnection> connection)
{
    m_connection = std::move(connection);
    startReading();
}

void SocketTransport::startReading()
{
    if (m_fd < 0 || m_readSource)
        return;
    m_readSource = adoptGRef(g_unix_fd_source_new(m_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
    g_source_set_callback(
        m_readSource.get(), reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(onReadable)), this, nullptr);
    // The main loop takes a source that cannot recurse out of its poll set while it runs and
    // puts it back afterwards, which wakes the loop once more for nothing: two extra system
    // calls and a spare loop iteration on every call from the page. Reading is safe to nest
    // (each frame is copied out before it is handled), so the source may recurse.
    g_source_set_can_recurse(m_readSource.get(), TRUE);
    // Level with the window's own sources; raised while a frame is partly read (see readChunk).
    g_source_set_priority(m_readSource.get(), G_PRIORITY_DEFAULT);
    g_source_attach(m_readSource.get(), nullptr);
}

void SocketTransport::stopReading()
{
    if (auto source = std::exchange(m_readSource, nullptr))
        g_source_destroy(source.get());
}

void SocketTransport::pauseReading()
{
    stopReading();
}

void SocketTransport::resumeReading()
{
    startReading();
}

void SocketTransport::close()
{
    stopReading();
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
    m_answered = true;
    m_lastSend = std::chrono::steady_clock::now();
    m_queue.push_back(std::move(frame));
    if (m_writeSource)
        return;
    if (!flush()) {
        if (auto connection = m_connection.lock())
            connection->close(std::string("writing to the page agent failed: ") + g_strerror(errno));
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
    // Keeps the connection, and so this transport, alive until the callback is done.
    auto connection = transport->m_connection.lock();
    auto result = atBoundary(
        "Writing to the page agent",
        [&]() -> gboolean {
            if (!transport->flush()) {
                transport->m_writeSource = 0;
                if (connection)
                    connection->close(std::string("writing to the page agent failed: ") + g_strerror(errno));
                return G_SOURCE_REMOVE;
            }
            if (transport->m_queue.empty()) {
                transport->m_writeSource = 0;
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        -1);
    if (result != -1)
        return result;
    transport->m_writeSource = 0;
    if (connection)
        atBoundary("Closing a page connection", [&] { connection->close("writing to the page agent failed"); });
    return G_SOURCE_REMOVE;
}

ssize_t SocketTransport::receiveNow(std::vector<uint8_t>& buffer)
{
    ssize_t count;
    do
        count = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    while (count < 0 && errno == EINTR);
    return count;
}

void SocketTransport::handleRun(HostConnection& connection, std::vector<uint8_t>& buffer, size_t count)
{
    auto start = std::chrono::steady_clock::now();
    bool inRun = start - m_lastSend < m_runGap;
    while (true) {
        m_answered = false;
        connection.receive(buffer.data(), count);
        // Only a call answered at once leaves the page waiting to make its next one.
        if (!inRun || !m_answered || !m_readSource || m_lastSend - start >= s_runBudget)
            return;
        ssize_t more = receiveBriefly(m_fd, buffer.data(), buffer.size(), m_runGap);
        if (more <= 0)
            return; // nothing came in time; or the main loop hears the end of the stream, or the failure, next
        count = static_cast<size_t>(more);
    }
}

gboolean SocketTransport::readChunk(HostConnection& connection, GIOCondition condition)
{
    auto& buffer = readBuffer();
    ssize_t count = receiveNow(buffer);
    if (count > 0) {
        handleRun(connection, buffer, static_cast<size_t>(count));
        if (!m_readSource)
            return G_SOURCE_REMOVE; // closed or paused meanwhile
        // The page's script waits for a call that has begun to arrive: its remaining bytes
        // come ahead of the window's sources, and then the source drops back.
        int priority = connection.isInsideFrame() ? G_PRIORITY_HIGH : G_PRIORITY_DEFAULT;
        if (g_source_get_priority(m_readSource.get()) != priority)
            g_source_set_priority(m_readSource.get(), priority);
        return G_SOURCE_CONTINUE;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !(condition & (G_IO_HUP | G_IO_ERR)))
        return G_SOURCE_CONTINUE;
    // End of stream or a failed socket: the agent is gone, and a page waiting on a call gets
    // its failure from the closed socket.
    std::string reason = count == 0 ? "page agent disconnected"
        : count < 0 && errno != EAGAIN && errno != EWOULDBLOCK
        ? std::string("reading from the page agent failed: ") + g_strerror(errno)
        : "the socket reported an error";
    stopReading();
    connection.close(reason);
    return G_SOURCE_REMOVE;
}

gboolean SocketTransport::onReadable(int, GIOCondition condition, gpointer data) noexcept
{
    auto* transport = static_cast<SocketTransport*>(data);
    // Keeps the connection, and so this transport, alive until the callback is done.
    auto connection = transport->m_connection.lock();
    if (!connection || !connection->isOpen() || transport->m_fd < 0) {
        transport->stopReading();
        return G_SOURCE_REMOVE;
    }
    auto result = atBoundary(
        "Reading from the page agent", [&] { return transport->readChunk(*connection, condition); }, -1);
    if (result != -1)
        return result;
    // Never a source that is silently gone while the page waits on its call: the connection
    // ends with a reason, and the page's call fails.
    transport->stopReading();
    atBoundary("Closing a page connection", [&] { connection->close("reading from the page agent failed"); });
    return G_SOURCE_REMOVE;
}
