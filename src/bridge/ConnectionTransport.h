#pragma once

#include <string>

// Where a host connection's frames go: the socket in the host, a recorder in tests.
class ConnectionTransport {
public:
    virtual ~ConnectionTransport() = default;
    // Queues a whole frame; never blocks.
    virtual void send(std::string frame) = 0;
    // Stops reading and writing for good.
    virtual void close() = 0;
    // Stops taking input until resumed: what the peer sends meanwhile waits in the socket.
    virtual void pauseReading() = 0;
    virtual void resumeReading() = 0;
};
