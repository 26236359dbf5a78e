#include "page/AgentConnection.h"

#include "page/engine/PageLog.h"
#include "util/Boundary.h"
#include "wire/BriefWait.h"
#include "wire/ValueVariant.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t s_readChunk = 256 * 1024;
// The host answers most calls within tens of microseconds; a call that takes longer is worth
// the sleep.
constexpr std::chrono::microseconds s_answerWait { 60 };

bool writeAll(int fd, const std::string& data)
{
    size_t offset = 0;
    while (offset < data.size()) {
        ssize_t written = ::send(fd, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        offset += static_cast<size_t>(written);
    }
    return true;
}

} // namespace

AgentConnection::AgentConnection()
    : m_context(adoptGRef(g_main_context_ref_thread_default()))
    , m_reader(WireProtocol::maxFrameSize)
{
}

AgentConnection::~AgentConnection()
{
    if (m_watch)
        g_source_destroy(m_watch.get());
    if (m_drainSource)
        g_source_destroy(m_drainSource.get());
    if (m_fd >= 0)
        close(m_fd);
}

bool AgentConnection::open(
    const std::string& socketPath, const std::string& token, const std::string& claim, std::string& error)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path)) {
        error = "socket path too long";
        return false;
    }
    memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + strerror(errno);
        return false;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
        error = "connect " + socketPath + ": " + strerror(errno);
        close(fd);
        return false;
    }
    m_fd = fd;
    if (!sendFrame(MessageKind::Hello, WireProtocol::hello(token, claim).get())) {
        error = "sending hello failed";
        return false;
    }
    return true;
}

void AgentConnection::watch(OneWayHandler handler)
{
    m_oneWayHandler = std::move(handler);
    if (m_fd < 0 || m_watch)
        return;
    m_watch = adoptGRef(g_unix_fd_source_new(m_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
    // A unix fd source calls back with the GUnixFDSourceFunc signature.
    g_source_set_callback(
        m_watch.get(), reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(onReadable)), this, nullptr);
    g_source_attach(m_watch.get(), m_context.get());
}

void AgentConnection::fail(const std::string& reason)
{
    if (m_fd < 0)
        return;
    fprintf(stderr, "Plivox page agent: connection to the host closed: %s\n", reason.c_str());
    if (m_watch) {
        g_source_destroy(m_watch.get());
        m_watch = nullptr;
    }
    close(std::exchange(m_fd, -1));
}

bool AgentConnection::sendFrame(MessageKind kind, GVariant* payload)
{
    if (m_fd < 0)
        return false;
    std::string frame = WireProtocol::encode(kind, payload);
    if (frame.size() - WireProtocol::headerSize > WireProtocol::maxCallFrameSize) {
        fprintf(stderr, "Plivox page agent: a %s message is above the frame limit\n",
            std::string(WireProtocol::spec(kind).name).c_str());
        return false;
    }
    if (!writeAll(m_fd, frame)) {
        fail(std::string("write: ") + strerror(errno));
        return false;
    }
    return true;
}

bool AgentConnection::readSome(bool block)
{
    if (m_fd < 0)
        return false;
    // Not on the stack: a blocking read happens deep inside the script engine's call.
    m_readBuffer.resize(s_readChunk);
    while (true) {
        ssize_t count = block ? receiveBriefly(m_fd, m_readBuffer.data(), m_readBuffer.size(), s_answerWait)
                              : ::recv(m_fd, m_readBuffer.data(), m_readBuffer.size(), MSG_DONTWAIT);
        if (count > 0) {
            m_reader.append(m_readBuffer.data(), static_cast<size_t>(count));
            return true;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!block)
                return true;
            // Sleeping in poll rather than in a blocking read: when the host takes our call off
            // the socket, the kernel wakes every reader sleeping on it to report free space, and
            // a sleeping read would wake up for nothing (an extra context switch per call), while
            // poll asked only for input and sleeps on.
            pollfd readable { m_fd, POLLIN, 0 };
            if (::poll(&readable, 1, -1) < 0 && errno != EINTR) {
                fail(std::string("poll: ") + strerror(errno));
                return false;
            }
            continue;
        }
        fail(count == 0 ? "end of stream" : std::string("read: ") + strerror(errno));
        return false;
    }
}

bool AgentConnection::nextMessage(Message& message)
{
    std::span<const uint8_t> body;
    std::string error;
    switch (m_reader.next(body, error)) {
    case FrameReader::Status::NeedMore:
        return false;
    case FrameReader::Status::Error:
        fail(error);
        return false;
    case FrameReader::Status::Frame:
        break;
    }
    if (!WireProtocol::decode(body, message, error)) {
        fail("malformed message from the host: " + error);
        return false;
    }
    return true;
}

AgentConnection::Reply AgentConnection::call(uint16_t methodIndex, GVariant* arguments)
{
    Reply reply;
    uint32_t sequence = ++m_sequence;
    GRefPtr<GVariant> payload = WireProtocol::call(sequence, methodIndex, arguments);
    // The host would close the connection for it: the page gets an exception instead.
    if (g_variant_get_size(payload.get()) > WireProtocol::maxCallFrameSize - 64) {
        reply.failure = "the arguments are too large to send";
        return reply;
    }
    if (!sendFrame(MessageKind::Call, payload.get())) {
        reply.failure = "the host connection is closed";
        return reply;
    }
    while (m_fd >= 0) {
        Message message;
        if (!nextMessage(message)) {
            if (m_fd >= 0)
                readSome(true);
            continue;
        }
        if (message.kind == MessageKind::OneWay) {
            if (!queueOneWay(message))
                break;
            scheduleDrain();
            continue;
        }
        if (message.kind != MessageKind::Reply) {
            fail("unexpected message while waiting for a reply");
            break;
        }
        // Child by child: cheaper than parsing a format string on every call.
        GRefPtr<GVariant> sequenceVariant = adoptGRef(g_variant_get_child_value(message.payload.get(), 0));
        GRefPtr<GVariant> boxedResult = adoptGRef(g_variant_get_child_value(message.payload.get(), 1));
        GRefPtr<GVariant> actions = adoptGRef(g_variant_get_child_value(message.payload.get(), 2));
        uint32_t replySequence = g_variant_get_uint32(sequenceVariant.get());
        GRefPtr<GVariant> result = adoptGRef(g_variant_get_variant(boxedResult.get()));
        std::string error;
        auto value = valueFromVariant(result.get());
        if (replySequence != sequence || !value
            || !WireProtocol::actionsFromVariant(actions.get(), reply.actions, error)) {
            fail("malformed reply from the host");
            break;
        }
        reply.delivered = true;
        reply.result = std::move(*value);
        takeBufferedOneWays();
        return reply;
    }
    reply.failure = "the host connection is closed";
    reply.actions.clear();
    return reply;
}

void AgentConnection::sendLogLine(std::string_view line)
{
    sendFrame(MessageKind::LogLine, WireProtocol::logLine(line).get());
}

void AgentConnection::sendNativeFailure(std::string_view name, std::string_view reason)
{
    sendFrame(MessageKind::NativeFailure, WireProtocol::nativeFailure(name, reason).get());
}

void AgentConnection::takeBufferedOneWays()
{
    // What the host sent after the reply may have come in the same read: the socket will not
    // report it again, so it is queued now and runs once the call has returned.
    Message message;
    bool queued = false;
    while (m_fd >= 0 && nextMessage(message)) {
        if (message.kind != MessageKind::OneWay) {
            fail("unexpected message outside a call");
            return;
        }
        if (!queueOneWay(message))
            return;
        queued = true;
    }
    if (queued)
        scheduleDrain();
}

void AgentConnection::sendScriptFailed(std::string_view description)
{
    sendFrame(MessageKind::ScriptFailed, WireProtocol::scriptFailed(description).get());
}

bool AgentConnection::queueOneWay(const Message& message)
{
    GRefPtr<GVariant> actions = adoptGRef(g_variant_get_child_value(message.payload.get(), 0));
    std::vector<Action> decoded;
    std::string error;
    if (!WireProtocol::actionsFromVariant(actions.get(), decoded, error)) {
        fail(error);
        return false;
    }
    m_queue.push_back(std::move(decoded));
    return true;
}

void AgentConnection::scheduleDrain()
{
    if (m_drainSource)
        return;
    m_drainSource = adoptGRef(g_idle_source_new());
    g_source_set_priority(m_drainSource.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(m_drainSource.get(), onDrain, this, nullptr);
    g_source_attach(m_drainSource.get(), m_context.get());
}

void AgentConnection::drainQueue()
{
    // A one-way action may run page script that calls the host, which may queue more: the
    // outer loop takes those in turn.
    if (m_draining)
        return;
    m_draining = true;
    // Cleared however the loop ends, so a failed message does not stop all later ones.
    struct DrainingFlag {
        bool& flag;
        ~DrainingFlag() { flag = false; }
    } draining { m_draining };
    while (!m_queue.empty()) {
        auto actions = std::move(m_queue.front());
        m_queue.pop_front();
        if (m_oneWayHandler)
            m_oneWayHandler(actions);
    }
}

gboolean AgentConnection::onDrain(gpointer data) noexcept
{
    auto* connection = static_cast<AgentConnection*>(data);
    connection->m_drainSource = nullptr;
    bool ran = atBoundary(
        "Running the host's messages",
        [&] {
            connection->drainQueue();
            return true;
        },
        false);
    if (!ran)
        connection->fail("running the host's messages failed");
    return G_SOURCE_REMOVE;
}

gboolean AgentConnection::onReadable(int, GIOCondition, gpointer data) noexcept
{
    auto* connection = static_cast<AgentConnection*>(data);
    auto result = atBoundary(
        "Reading from the host", [&] { return connection->readAvailable(); }, -1);
    if (result != -1)
        return result;
    // As on the host's side: the connection ends with a reason, never a source that reads on
    // after a failure it did not finish.
    connection->fail("reading from the host failed");
    return G_SOURCE_REMOVE;
}

gboolean AgentConnection::readAvailable()
{
    if (!readSome(false))
        return G_SOURCE_REMOVE;
    Message message;
    while (nextMessage(message)) {
        if (message.kind != MessageKind::OneWay) {
            fail("unexpected message outside a call");
            break;
        }
        if (!queueOneWay(message))
            break;
    }
    drainQueue();
    return m_fd < 0 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}
