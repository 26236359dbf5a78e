#pragma once

#include "TestSession.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The real plivox-desktop running in a TestSession. Its console output (standard error)
// is collected line by line, so a case can wait for what the host or the page logs.
class HostProcess {
public:
    struct Options {
        std::string resources; // PLIVOX_RESOURCES; empty: the build tree's bundle
        std::vector<std::string> arguments;
        std::vector<std::string> environment; // extra "NAME=value" entries
        std::string executable; // empty: the build tree's host
    };

    HostProcess(const TestSession&, Options);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    int pid() const { return m_pid; }

    // Waits until a console line contains `text`; returns that line.
    std::optional<std::string> waitForLine(
        const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Lines containing `text` seen so far.
    std::vector<std::string> linesContaining(const std::string& text) const;
    std::vector<std::string> lines() const;

    // Ends the host with SIGTERM (or the given signal) and returns its exit status, -1 on time-out.
    int terminate(int signal = 15, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Waits for the host to end on its own; -1 on time-out.
    int waitForExit(std::chrono::milliseconds timeout);
    bool isRunning();

    static std::string executablePath();

private:
    void readOutput(int fd);

    const TestSession& m_session;
    int m_pid { -1 };
    std::optional<int> m_exitStatus;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::string> m_lines;
};
