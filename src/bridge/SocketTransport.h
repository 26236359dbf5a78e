#pragma once

#include "bridge/ConnectionTransport.h"

#include <deque>
#include <glib.h>
#include <memory>
#include <string>

class HostConnection;

// A connected unix socket on the main context: reads feed the connection as they arrive,
// writes are queued and never block, so the host keeps reading whatever the agent sends.
class SocketTransport final : public ConnectionTransport {
public:
    explicit SocketTransport(int fd); // takes the descriptor
    ~SocketTransport() override;

    void attach(std::weak_ptr<HostConnection>);
    void send(std::string frame) override;
    void close() override;

private:
    static gboolean onReadable(int fd, GIOCondition, gpointer) noexcept;
    static gboolean onWritable(int fd, GIOCondition, gpointer) noexcept;
    bool flush(); // false when the socket failed

    int m_fd;
    guint m_readSource { 0 };
    guint m_writeSource { 0 };
    std::weak_ptr<HostConnection> m_connection;
    std::deque<std::string> m_queue;
    size_t m_offset { 0 };
};
