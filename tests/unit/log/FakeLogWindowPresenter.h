/*
 * Takes the place of the log window in tests and keeps what it is told for later checks. The flag
 * and the counter are atomic and the two lists share one mutex, so threads may log while a test
 * reads; readers get copies, which stay valid after the lock is gone.
 */
#pragma once

#include "log/LogWindowPresenter.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Records what the log core asks of the window.
class FakeLogWindowPresenter final : public LogWindowPresenter {
public:
    bool isActive() const override { return m_active; }

    void append(std::string text) override
    {
        // Runs before the lock is taken, so the callback may log or read the lists itself;
        // std::mutex cannot be locked twice by one thread.
        if (m_onAppend)
            m_onAppend(text);
        std::lock_guard lock(m_lock);
        m_appended.push_back(std::move(text));
    }

    void refreshPauseGoButton() override { ++m_refreshCount; }

    void showWindow(bool show) override
    {
        m_active = show;
        std::lock_guard lock(m_lock);
        m_showCalls.push_back(show);
    }

    void setActive(bool active) { m_active = active; }
    void setOnAppend(std::function<void(const std::string&)> onAppend) { m_onAppend = std::move(onAppend); }
    int refreshCount() const { return m_refreshCount; }

    std::vector<std::string> appended() const
    {
        std::lock_guard lock(m_lock);
        return m_appended;
    }

    std::vector<bool> showCalls() const
    {
        std::lock_guard lock(m_lock);
        return m_showCalls;
    }

private:
    std::atomic<bool> m_active { false };
    std::atomic<int> m_refreshCount { 0 };
    std::function<void(const std::string&)> m_onAppend;
    mutable std::mutex m_lock;
    std::vector<std::string> m_appended;
    std::vector<bool> m_showCalls;
};
