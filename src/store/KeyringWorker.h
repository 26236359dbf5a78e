#pragma once

#include "script/LateAnswer.h"
#include "util/Value.h"

#include <functional>
#include <memory>
#include <thread>

// The keyring's calls, off the main thread: a locked keyring waits on its unlock prompt for as
// long as the user takes, and a service may not answer at all; the window must not wait with
// them. One thread, started by the first job, runs the jobs one at a time, in the order given;
// each job's value answers its page call.
class KeyringWorker {
public:
    using Job = std::function<Value()>;

    // `jobsUse` is what the jobs reach (the keychain and its store): the thread keeps it alive
    // for as long as it runs, which may be longer than this object (see the destructor).
    explicit KeyringWorker(std::shared_ptr<void> jobsUse = {});
    // Ends after the job in hand; jobs not begun are dropped (their calls answer undefined). The
    // owner cancels waiting platform calls first, so that this rarely waits; a job that still does
    // not end within a bound (a call held by an unlock prompt) is left to its thread.
    ~KeyringWorker();
    KeyringWorker(const KeyringWorker&) = delete;
    KeyringWorker& operator=(const KeyringWorker&) = delete;

    // `whenAbandoned` answers the call should a quit give it up before the job answers.
    void run(Job, Value whenAbandoned, LateAnswerRef);

    // At quit: the job in hand and the jobs not begun are answered at once with their
    // `whenAbandoned` values, so that the page's call ends even while the keyring waits on a
    // prompt nobody answers; what the job in hand gives later is dropped. Later jobs are answered
    // the same way without running.
    void abandonWaitingCalls();

private:
    struct Task {
        Job job;
        Value whenAbandoned;
        LateAnswerRef answer;
    };
    struct State;

    static void work(const std::shared_ptr<State>&);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
