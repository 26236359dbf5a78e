/*
 * Stops the process's other threads by sending each a real-time signal whose handler waits in
 * short sleeps while a shared flag is up. suspendOthers() raises the flag, signals, and waits for
 * the count of stopped threads to rise; resumeOthers() lowers it and waits for the count to fall.
 * The mutex stays locked from the first call to the second, so each suspendOthers() needs its
 * resumeOthers(), on the same thread.
 */
#include "crash/ThreadSuspension.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> s_holding { false };
std::atomic<int> s_stopped { 0 };
std::atomic<bool> s_installed { false };
std::mutex s_suspender; // one suspension at a time

int suspendSignal()
{
    // Above the ones the C library and the web engine take for themselves.
    return SIGRTMIN + 7;
}

void pause(long nanoseconds)
{
    timespec delay { 0, nanoseconds };
    nanosleep(&delay, nullptr);
}

void onSuspendSignal(int) noexcept
{
    // The sleeps can change errno, which the interrupted code may be about to read.
    int savedErrno = errno;
    // A signal delivered after the flag has fallen returns at once, so a late thread is not held.
    if (s_holding.load()) {
        ++s_stopped;
        while (s_holding.load())
            pause(200'000);
        --s_stopped;
    }
    errno = savedErrno;
}

std::vector<pid_t> otherThreads()
{
    std::vector<pid_t> threads;
    pid_t self = pid_t(syscall(SYS_gettid));
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return threads;
    while (dirent* entry = readdir(tasks)) {
        pid_t tid = pid_t(atoi(entry->d_name));
        if (tid > 0 && tid != self)
            threads.push_back(tid);
    }
    closedir(tasks);
    return threads;
}

} // namespace

void ThreadSuspension::install()
{
    if (s_installed.exchange(true))
        return;
    struct sigaction action = {};
    action.sa_handler = onSuspendSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(suspendSignal(), &action, nullptr);
}

int ThreadSuspension::suspendOthers(std::chrono::milliseconds timeout)
{
    install();
    s_suspender.lock();
    // Listed before anything stops: listing allocates.
    auto threads = otherThreads();
    // Raised before the first signal goes out; otherwise a handler could find it down and return
    // uncounted.
    s_holding = true;
    int signalled = 0;
    pid_t process = getpid();
    for (pid_t tid : threads) {
        if (syscall(SYS_tgkill, process, tid, suspendSignal()) == 0)
            ++signalled;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // tgkill reports only that the signal was sent; the handlers' own count tells who has stopped.
    while (s_stopped.load() < signalled && std::chrono::steady_clock::now() < deadline)
        pause(100'000);
    return s_stopped.load();
}

void ThreadSuspension::resumeOthers()
{
    s_holding = false;
    // Every stopped thread leaves its handler before another suspension can begin.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (s_stopped.load() > 0 && std::chrono::steady_clock::now() < deadline)
        pause(100'000);
    s_suspender.unlock();
}
