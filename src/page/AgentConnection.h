#pragma once

#include "page/HostReply.h"
#include "util/GRefPtr.h"
#include "util/Value.h"
#include "wire/FrameReader.h"
#include "wire/WireProtocol.h"

#include <deque>
#include <functional>
#include <glib.h>
#include <string>
#include <vector>

// The agent's end of the socket to the host. A call blocks until its reply: the page expects
// an answer before its script goes on. One-way messages that arrive meanwhile, or while the
// agent is idle, are queued and handed on in arrival order from the main loop.
class AgentConnection {
public:
    using Reply = HostReply;
    using OneWayHandler = std::function<void(std::vector<Action>&)>;

    AgentConnection();
    ~AgentConnection();

    // Connects and presents the token and this process's claim (which the host must also
    // receive through the view before it answers). False with a reason on failure.
    bool open(const std::string& socketPath, const std::string& token, const std::string& claim, std::string& error);
    // Starts watching the socket on the context this connection was made on (the thread's
    // default one); one-way messages go to the handler.
    void watch(OneWayHandler);
    void setOneWayHandler(OneWayHandler handler) { m_oneWayHandler = std::move(handler); }
    bool isOpen() const { return m_fd >= 0; }

    Reply call(uint16_t methodIndex, GVariant* arguments);
    void sendLogLine(std::string_view line);
    void sendNativeFailure(std::string_view name, std::string_view reason);
    // A host script threw in the page (the page's handler had the exception).
    void sendScriptFailed(std::string_view description);

    // Runs queued one-way messages now, in order (used after a call returns to the page).
    void drainQueue();

private:
    bool sendFrame(MessageKind, GVariant* payload);
    // Reads what is available (blocking when asked) into the frame reader. False when closed.
    bool readSome(bool block);
    // Takes the next whole message from the reader; false when there is none yet.
    bool nextMessage(Message&);
    void fail(const std::string& reason);
    // Queues the actions of a one-way message; false (and the connection failed) when they are malformed.
    bool queueOneWay(const Message&);
    // Queues the one-way messages already read behind a reply.
    void takeBufferedOneWays();
    void scheduleDrain();
    // The socket's callbacks. A failure inside one ends the connection with a reason, as on
    // the host's side; the page's next call then fails instead of waiting.
    static gboolean onReadable(int fd, GIOCondition, gpointer) noexcept;
    gboolean readAvailable();
    static gboolean onDrain(gpointer) noexcept;

    int m_fd { -1 };
    GRefPtr<GMainContext> m_context;
    GRefPtr<GSource> m_watch;
    GRefPtr<GSource> m_drainSource;
    FrameReader m_reader;
    std::vector<uint8_t> m_readBuffer;
    uint32_t m_sequence { 0 };
    std::deque<std::vector<Action>> m_queue;
    bool m_draining { false };
    OneWayHandler m_oneWayHandler;
};
