/*
 * Serves one fixed HTML page on a loopback port from a background thread and notes the first line
 * of what each client sends. The constructor completes the socket before it starts the thread, and
 * the destructor stops the thread before it closes the socket. Only the request list needs the
 * lock.
 */
#include "LoopbackPageServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackPageServer::LoopbackPageServer(std::string html)
    : m_html(std::move(html))
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 lets the system pick a free port, and getsockname reads it back. If a step fails,
    // port() stays 0 and no thread starts.
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0
        || listen(m_listenFd, 8) < 0 || getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LoopbackPageServer::~LoopbackPageServer()
{
    m_stop = true;
    // The loop sees the flag after at most one 100 ms poll when idle. Closing before the join
    // could leave the thread polling a reused descriptor.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        close(m_listenFd);
}

void LoopbackPageServer::serve()
{
    std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + std::to_string(m_html.size()) + "\r\nConnection: close\r\n\r\n" + m_html;
    while (!m_stop) {
        pollfd listening { m_listenFd, POLLIN, 0 };
        if (poll(&listening, 1, 100) <= 0)
            continue;
        int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Read the request head (bounded), then answer and close.
        char buffer[4096];
        pollfd reading { client, POLLIN, 0 };
        if (poll(&reading, 1, 2000) > 0) {
            ssize_t count = recv(client, buffer, sizeof(buffer), 0);
            if (count > 0) {
                std::string head(buffer, static_cast<size_t>(count));
                std::lock_guard lock(m_lock);
                // Without a line end, find gives npos and the whole text is kept.
                m_requests.push_back(head.substr(0, head.find("\r\n")));
            }
        }
        (void)!send(client, response.data(), response.size(), MSG_NOSIGNAL);
        close(client);
    }
}

std::vector<std::string> LoopbackPageServer::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}
