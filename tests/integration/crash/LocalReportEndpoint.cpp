/*
 * Runs a small HTTP server on the loopback interface, on one background thread, so that a test can
 * see what a client sent. The constructor listens before it starts the thread, so a client can
 * connect as soon as construction returns. serve() accepts one connection at a time and answer()
 * reads its single request, stores it under m_lock and replies. The test's thread reads copies
 * through requests(), and the status and stop flag are atomic because both threads use them.
 */
#include "LocalReportEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

LocalReportEndpoint::LocalReportEndpoint(int port)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 8) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    // With port 0 the kernel chooses the port during bind, so the real number is read back here
    // for port() and url().
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LocalReportEndpoint::~LocalReportEndpoint()
{
    // Set before the join: serve() checks the flag between polls of 50 ms, and a connection
    // already being answered is finished first. The listener closes last because the thread still
    // polls it.
    m_stopping = true;
    m_thread.join();
    close(m_listener);
}

std::vector<LocalReportEndpoint::Request> LocalReportEndpoint::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

void LocalReportEndpoint::serve()
{
    while (!m_stopping) {
        pollfd ready { m_listener, POLLIN, 0 };
        if (poll(&ready, 1, 50) <= 0)
            continue;
        int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        close(connection);
    }
}

void LocalReportEndpoint::answer(int connection)
{
    std::string received;
    char buffer[65536];
    size_t headerEnd = std::string::npos;
    size_t contentLength = 0;
    Request request;
    // TCP may split a request anywhere, so bytes gather until the headers and the whole body are
    // there. Five silent seconds, an error or an early end of stream drops the request unrecorded
    // and without a reply.
    while (true) {
        pollfd ready { connection, POLLIN, 0 };
        if (poll(&ready, 1, 5000) <= 0)
            return;
        ssize_t n = read(connection, buffer, sizeof buffer);
        if (n <= 0)
            return;
        received.append(buffer, size_t(n));
        if (headerEnd == std::string::npos && (headerEnd = received.find("\r\n\r\n")) != std::string::npos) {
            std::string head = received.substr(0, headerEnd);
            size_t lineEnd = head.find("\r\n");
            std::string first = head.substr(0, lineEnd);
            request.method = first.substr(0, first.find(' '));
            // In "POST /reports HTTP/1.1" the spaces are at 4 and 13, so the path is the 13 - 4 -
            // 1 = 8 characters from 5.
            request.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
            size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (at < head.size()) {
                size_t end = head.find("\r\n", at);
                if (end == std::string::npos)
                    end = head.size();
                std::string line = head.substr(at, end - at);
                size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    for (auto& c : name)
                        c = char(tolower(c));
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    request.headers[name] = value;
                }
                at = end + 2;
            }
            if (request.headers.count("content-length"))
                contentLength = std::stoul(request.headers["content-length"]);
        }
        if (headerEnd != std::string::npos && received.size() >= headerEnd + 4 + contentLength)
            break;
    }
    request.body = received.substr(headerEnd + 4, contentLength);
    int status = m_status;
    {
        std::lock_guard lock(m_lock);
        // Stored before the reply is written, so a client that has its answer is already visible
        // in requests().
        m_requests.push_back(std::move(request));
    }
    std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Failed")
        + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)!write(connection, reply.data(), reply.size());
}
