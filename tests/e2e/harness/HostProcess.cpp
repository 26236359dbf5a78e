/*
 * Starts the host as a child process with the session's environment and collects its output for
 * the test to search. A reader thread takes standard output and standard error from one pipe,
 * splits them into lines and appends these to m_lines, waking waitForLine. The mutex guards
 * m_lines alone; the exit status is kept without a lock, so the calls that query or end the
 * process belong on one thread.
 */
#include "HostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

std::string HostProcess::executablePath()
{
    return PX_BINARY_DIR "/bin/plivox-desktop";
}

HostProcess::HostProcess(const TestSession& session, Options options)
    : m_session(session)
{
    std::vector<std::string> argv = { options.executable.empty() ? executablePath() : options.executable };
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> env = session.environment();
    if (!options.resources.empty())
        env.push_back("PLIVOX_RESOURCES=" + options.resources);
    env.insert(env.end(), options.environment.begin(), options.environment.end());

    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program. The copies that dup2 makes on
    // 1 and 2 do not inherit the flag, so the output stays connected.
    if (pipe2(fds, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (!m_pid) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(args[0], args.data(), envp.data());
        // Reached only when execve fails; 127 is the status shells use for a command that cannot
        // be run. _exit skips the parent's exit handlers and buffered output, which the fork
        // copied.
        _exit(127);
    }
    // The parent must drop its write end, or the reader would never see the end of the output and
    // the join in the destructor would hang.
    close(fds[1]);
    m_reader = std::thread([this, fd = fds[0]] { readOutput(fd); });
}

HostProcess::~HostProcess()
{
    if (isRunning())
        terminate(SIGKILL);
    if (m_reader.joinable())
        m_reader.join();
}

void HostProcess::readOutput(int fd)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, size_t(n));
        size_t newline;
        // One read may hold several lines or end inside one; the unfinished rest stays in pending
        // for the next read.
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pending.erase(0, newline + 1);
            if (getenv("PX_E2E_ECHO"))
                fprintf(stderr, "[host] %s\n", line.c_str());
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::move(line));
            m_condition.notify_all();
        }
    }
    close(fd);
}

std::optional<std::string> HostProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Lines are only ever appended, so each is checked once per call. Every call starts at 0 and
    // therefore also finds lines logged before it.
    size_t checked = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; checked < m_lines.size(); ++checked) {
            if (m_lines[checked].find(text) != std::string::npos)
                return m_lines[checked];
        }
        if (m_condition.wait_until(lock, deadline) == std::cv_status::timeout) {
            // A line may have come in just as the time ran out, so the new ones are checked once
            // more.
            for (; checked < m_lines.size(); ++checked) {
                if (m_lines[checked].find(text) != std::string::npos)
                    return m_lines[checked];
            }
            return std::nullopt;
        }
    }
}

std::vector<std::string> HostProcess::linesContaining(const std::string& text) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> found;
    for (const auto& line : m_lines) {
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

std::vector<std::string> HostProcess::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool HostProcess::isRunning()
{
    if (m_exitStatus)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        // waitpid can collect the child only once, so the result is kept. A signal is reported as
        // 128 plus its number: SIGKILL gives 137.
        m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int HostProcess::waitForExit(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (isRunning()) {
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        usleep(20000);
    }
    return *m_exitStatus;
}

int HostProcess::terminate(int signal, std::chrono::milliseconds timeout)
{
    if (!isRunning())
        return *m_exitStatus;
    kill(m_pid, signal);
    int status = waitForExit(timeout);
    // The status stays -1 after the forced kill, so the caller still learns that the host did not
    // end in time.
    if (status == -1) {
        kill(m_pid, SIGKILL);
        waitForExit(std::chrono::seconds(5));
    }
    return status;
}
