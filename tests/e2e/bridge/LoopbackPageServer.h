#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A tiny HTTP server on 127.0.0.1 that answers every request with one HTML page: a frame
// from another origin for the page under test.
class LoopbackPageServer {
public:
    explicit LoopbackPageServer(std::string html);
    ~LoopbackPageServer();

    int port() const { return m_port; }
    // The request lines seen so far ("GET /path HTTP/1.1").
    std::vector<std::string> requests() const;

private:
    void serve();

    std::string m_html;
    int m_listenFd { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
