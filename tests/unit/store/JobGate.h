#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds a keyring job as an unlock prompt would: the job says it began and waits until the test
// opens the gate.
class JobGate {
public:
    void enterAndWait()
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool waitUntilEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_entered; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered { false };
    bool m_open { false };
};
