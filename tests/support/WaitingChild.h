#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// A forked process that runs `make` (which returns a text: the name of what it made), hands the
// text to the test and then waits, doing nothing, until it is killed.
class WaitingChild {
public:
    explicit WaitingChild(const std::function<std::string()>& make)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            std::string text = make() + "\n";
            if (write(fds[1], text.data(), text.size()) != ssize_t(text.size()))
                _exit(2);
            while (true)
                pause();
        }
        close(fds[1]);
        char c;
        while (m_pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            m_text += c;
        close(fds[0]);
    }
    ~WaitingChild() { kill(Reap::Yes); }
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

    // Empty when `make` failed.
    const std::string& text() const { return m_text; }
    pid_t pid() const { return m_pid; }

    enum class Reap { Yes, No };
    // SIGKILL, as a process is ended from outside; left unreaped, it stays a zombie.
    void kill(Reap reap)
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        siginfo_t info {};
        waitid(P_PID, id_t(m_pid), &info, WEXITED | (reap == Reap::No ? WNOWAIT : 0));
        if (reap == Reap::Yes)
            m_pid = -1;
    }

private:
    pid_t m_pid { -1 };
    std::string m_text;
};
