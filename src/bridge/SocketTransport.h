#pragma once

#include "bridge/ConnectionTransport.h"
#include "util/GRefPtr.h"

#include <chrono>
#include <deque>
#include <glib.h>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class HostConnection;

// A connected unix socket on the main context: reads feed the connection as they arrive,
// writes are queued and never block, so the host keeps reading whatever the agent sends.
// Each wake-up reads one chunk (or, while the page makes calls in a row, serves them for up
// to 2 ms), so a page that sends without pause shares the loop with the window instead of
// holding it.
class SocketTransport final : public ConnectionTransport {
public:
    // Page script often makes its calls in a row. A call that comes within runGap of our last
    // answer marks such a run; while it lasts, after each answer the next call is awaited that
    // long on the socket rather than in the main loop's sleep, which saves the sleep and the
    // wake-up of the main thread on every call.
    static constexpr std::chrono::microseconds defaultRunGap { 100 };

    explicit SocketTransport(int fd, std::chrono::microseconds runGap = defaultRunGap); // takes the descriptor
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
    ssize_t receiveNow(std::vector<uint8_t>&); // never blocks
    // Hands what was read to the connection; while the page makes calls in a row, also the
    // calls that follow within a moment of each answer.
    void handleRun(HostConnection&, std::vector<uint8_t>& buffer, size_t count);
    bool flush(); // false when the socket failed

    int m_fd;
    std::chrono::microseconds m_runGap;
    GRefPtr<GSource> m_readSource;
    guint m_writeSource { 0 };
    std::weak_ptr<HostConnection> m_connection;
    std::deque<std::string> m_queue;
    size_t m_offset { 0 };
    bool m_answered { false }; // something was sent since the last read was handed on
    std::chrono::steady_clock::time_point m_lastSend;
};
