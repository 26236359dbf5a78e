#pragma once

#include "script/LateAnswer.h"
#include "util/Value.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The keyring's calls, off the main thread: a locked keyring waits on its unlock prompt for as
// long as the user takes, and a service may not answer at all; the window must not wait with
// them. One thread runs the jobs one at a time, in the order given; each job's value answers its
// page call.
class KeyringWorker {
public:
    using Job = std::function<Value()>;

    KeyringWorker();
    // Ends after the job in hand; jobs not begun are dropped (their calls answer undefined). The
    // owner cancels waiting platform calls first, so that this does not wait on a prompt.
    ~KeyringWorker();
    KeyringWorker(const KeyringWorker&) = delete;
    KeyringWorker& operator=(const KeyringWorker&) = delete;

    void run(Job, LateAnswerRef);

private:
    struct Task {
        Job job;
        LateAnswerRef answer;
    };

    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stopping { false };
    std::thread m_thread;
};
