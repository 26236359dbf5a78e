#include "store/KeyringWorker.h"

#include "log/Log.h"
#include "util/Boundary.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// How long stopping waits for the job in hand once its platform call was cancelled: a cancelled
// call ends at once, unless the service holds it (an unlock prompt nobody answers).
constexpr std::chrono::seconds s_stopBound { 2 };

} // namespace

// Shared by the worker object and its thread, so that either may end first.
struct KeyringWorker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<Task> tasks;
    // The job in hand, until its value answers it or a quit abandons it.
    std::optional<Task> inHand;
    bool stopping { false };
    bool abandoned { false };
    bool threadEnded { false };
    std::shared_ptr<void> jobsUse;
};

KeyringWorker::KeyringWorker(std::shared_ptr<void> jobsUse)
    : m_state(std::make_shared<State>())
{
    m_state->jobsUse = std::move(jobsUse);
}

KeyringWorker::~KeyringWorker()
{
    if (!m_thread.joinable())
        return;
    std::deque<Task> notBegun;
    bool ended = false;
    {
        std::unique_lock lock(m_state->mutex);
        m_state->stopping = true;
        notBegun.swap(m_state->tasks);
        m_state->wake.notify_one();
        ended = m_state->ended.wait_for(lock, s_stopBound, [this] { return m_state->threadEnded; });
    }
    if (ended) {
        m_thread.join();
        return;
    }
    // Only at exit does a job outlive the bound (the keyring holds its call on a prompt), and its
    // page call was answered when the quit abandoned it. Detaching is safe: the thread reaches
    // nothing but what it co-owns (the state, the keychain and its store, the call's handle,
    // answered already) and drops the job's value; the process ends without waiting for it.
    Log::msg("Keyring: a call still waits on the keyring as the host ends; it is left to end with the process");
    m_thread.detach();
}

void KeyringWorker::run(Job job, Value whenAbandoned, LateAnswerRef answer)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->abandoned) {
            // Started by the first call: most runs never reach the keyring, and the start of
            // the host does not wait on a thread it may not need.
            if (!m_thread.joinable())
                m_thread = std::thread([state = m_state] { work(state); });
            m_state->tasks.push_back({ std::move(job), std::move(whenAbandoned), std::move(answer) });
            m_state->wake.notify_one();
            return;
        }
    }
    // After a quit the thread may be held by a prompt: nothing more is queued behind it.
    answer->answer(std::move(whenAbandoned));
}

void KeyringWorker::abandonWaitingCalls()
{
    std::vector<Task> abandoned;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->abandoned = true;
        if (m_state->inHand)
            abandoned.push_back(*std::exchange(m_state->inHand, std::nullopt));
        for (auto& task : m_state->tasks)
            abandoned.push_back(std::move(task));
        m_state->tasks.clear();
    }
    // Outside the lock: an answer may be handed to the page at once.
    for (auto& task : abandoned)
        task.answer->answer(std::move(task.whenAbandoned));
}

void KeyringWorker::work(const std::shared_ptr<State>& state)
{
    while (true) {
        Job job;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->stopping)
                break;
            state->inHand = std::move(state->tasks.front());
            state->tasks.pop_front();
            job = std::move(state->inHand->job);
        }
        std::optional<Value> result;
        atBoundary("A keyring call", [&] { result = job(); });
        std::optional<Task> task;
        {
            std::lock_guard lock(state->mutex);
            task = std::exchange(state->inHand, std::nullopt);
        }
        // Abandoned meanwhile: the call has its answer. A job that failed answers undefined when
        // its handle goes.
        if (task && result)
            task->answer->answer(std::move(*result));
    }
    std::lock_guard lock(state->mutex);
    state->threadEnded = true;
    state->ended.notify_all();
}
