#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A plain HTTP endpoint on 127.0.0.1 that takes POSTed reports and answers with a set status.
class LocalReportEndpoint {
public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };

    // Port 0: any free port.
    explicit LocalReportEndpoint(int port = 0);
    ~LocalReportEndpoint();

    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/reports"; }
    void setStatus(int status) { m_status = status; }
    std::vector<Request> requests() const;

private:
    void serve();
    void answer(int connection);

    int m_listener { -1 };
    int m_port { 0 };
    std::atomic<int> m_status { 200 };
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
    std::thread m_thread;
};
