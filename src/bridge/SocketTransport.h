#pragma once

#include "bridge/ConnectionTransport.h"
#include "util/GRefPtr.h"

#include <deque>
#include <glib.h>
#include <memory>
#include <string>

class HostConnection;

// A connected unix socket on the main context: reads feed the connection as they arrive,
// writes are queued and never block, so the host keeps reading whatever the agent sends.
// Each wake-up reads one chunk, so a page that sends without pause shares the loop with the
// window instead of holding it.
class SocketTransport final : public ConnectionTransport {
public:
    explicit SocketTransport(int fd); // takes the descriptor
    ~SocketTransport() override;

    void attach(std::weak_ptr<HostConnection>);
    void send(std::string frame) override;
    void close() override;
    void pauseReading() override;
    void resumeReading() override;

private:
    static gboolean onReadable(int fd, GIOCondition, gpointer) noexcept;
    static gboolean onWritable(int fd, GIOCondition, gpointer) noexcept;
    void startReading();
    void stopReading();
    gboolean readChunk(HostConnection&, GIOCondition);
    bool flush(); // false when the socket failed

    int m_fd;
    GRefPtr<GSource> m_readSource;
    guint m_writeSource { 0 };
    std::weak_ptr<HostConnection> m_connection;
    std::deque<std::string> m_queue;
    size_t m_offset { 0 };
};
