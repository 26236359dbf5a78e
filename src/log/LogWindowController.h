#pragma once

#include "log/LogWindowPresenter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LogWindow;

// The log window as the log sees it: one per process, registered with the log by install().
// It makes a new LogWindow each time the window is opened. The writing threads call append()
// and refreshPauseGoButton(); the work they ask for runs on the main thread, in order.
class LogWindowController final : public LogWindowPresenter {
public:
    // Call once on the GTK main thread, after GTK is initialized.
    static void install();
    static LogWindowController& shared();

    bool isActive() const override { return m_active; }
    void append(std::string text) override;
    void refreshPauseGoButton() override;
    void showWindow(bool show) override;

    // The buttons of the window.
    void onPauseGo();
    void onClear();
    void onCopyAll();

    // The close control of the window: hidden, no longer active.
    void windowWasClosed();

    // The open window, or null. Main thread.
    LogWindow* window() const { return m_window.get(); }

private:
    LogWindowController() = default;

    bool isMainThread() const { return std::this_thread::get_id() == m_mainThread; }
    void scheduleMainThreadWork();
    static int runMainThreadWork(void*) noexcept;
    void performMainThreadWork();

    std::thread::id m_mainThread;
    std::unique_ptr<LogWindow> m_window;
    std::atomic<bool> m_active { false };

    std::mutex m_pendingLock;
    std::vector<std::string> m_pendingText;
    bool m_refreshPending { false };
    bool m_workScheduled { false };
    std::vector<bool> m_pendingShows; // showWindow() asked from another thread
};
