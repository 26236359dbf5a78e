#include "store/KeyringWorker.h"

#include "util/Boundary.h"

KeyringWorker::KeyringWorker()
    : m_thread([this] { work(); })
{
}

KeyringWorker::~KeyringWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void KeyringWorker::run(Job job, LateAnswerRef answer)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back({ std::move(job), std::move(answer) });
    }
    m_wake.notify_one();
}

void KeyringWorker::work()
{
    while (true) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // A job that fails answers undefined when its handle goes.
        atBoundary("A keyring call", [&] { task.answer->answer(task.job()); });
    }
}
