#pragma once

#include <string>

// The log window as the log core sees it. The GTK window registers one with
// Log::setWindowPresenter(); without one the window sink is inactive.
class LogWindowPresenter {
public:
    virtual ~LogWindowPresenter() = default;

    // Whether a window exists and is visible. Any thread.
    virtual bool isActive() const = 0;
    // Appends one window line (already ending in CR LF). Any thread; hands the work to the main
    // thread without waiting for it.
    virtual void append(std::string text) = 0;
    // Brings the Pause/Go button up to date. Any thread, without waiting.
    virtual void refreshPauseGoButton() = 0;
    // true makes a new window and brings it to the front; false closes it.
    virtual void showWindow(bool show) = 0;
};
