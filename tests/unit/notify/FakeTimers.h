/*
 * Runs delayed tasks on virtual time, on the caller's stack, so a test of a five-second wait takes
 * no real time. runAfter files a task under its due time, and advance moves the clock and runs
 * what falls due. The task and its handle share a flag, through which destroying the handle
 * cancels the task.
 */
#pragma once

#include "notify/Timers.h"

#include <chrono>
#include <map>
#include <memory>

// A clock that moves only when the test says so; due tasks run in order of their time.
class FakeTimers final : public Timers {
public:
    std::unique_ptr<Handle> runAfter(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        auto alive = std::make_shared<bool>(true);
        // The sequence number keeps tasks with the same due time apart and in the order they were
        // added.
        m_tasks.emplace(std::make_pair(m_now + delay, m_sequence++), Task { std::move(task), alive });
        return std::make_unique<FakeHandle>(alive);
    }

    void advance(std::chrono::milliseconds by)
    {
        auto until = m_now + by;
        // A task due exactly at the new time runs too.
        while (!m_tasks.empty() && m_tasks.begin()->first.first <= until) {
            auto first = m_tasks.begin();
            // The clock stands at the task's own due time while it runs, so a timer it starts
            // counts from there and may still fall due in this same call.
            m_now = first->first.first;
            Task task = std::move(first->second);
            // Taken out before it runs, since the task may add timers to the map.
            m_tasks.erase(first);
            if (*task.alive)
                task.run();
        }
        m_now = until;
    }

    size_t pendingCount() const
    {
        size_t count = 0;
        // Cancelled tasks stay in the map until their time comes, so counting entries would be
        // wrong; only live flags add one.
        for (auto& [when, task] : m_tasks)
            count += *task.alive;
        return count;
    }

private:
    struct Task {
        std::function<void()> run;
        std::shared_ptr<bool> alive;
    };
    class FakeHandle final : public Handle {
    public:
        explicit FakeHandle(std::shared_ptr<bool> alive)
            : m_alive(std::move(alive))
        {
        }
        // Only the flag is cleared; advance later drops the entry without running it.
        ~FakeHandle() override { *m_alive = false; }

    private:
        std::shared_ptr<bool> m_alive;
    };

    std::chrono::milliseconds m_now { 0 };
    uint64_t m_sequence { 0 };
    std::map<std::pair<std::chrono::milliseconds, uint64_t>, Task> m_tasks;
};
