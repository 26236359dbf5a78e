#pragma once

#include "desktop/IdleClock.h"

#include <cstdint>
#include <functional>
#include <memory>

// A repeating main-thread timer in milliseconds that runs from construction until stop() or
// destruction.
class TimerDispatchSource {
public:
    TimerDispatchSource(IdleClock&, int64_t durationMS, int64_t leewayMS, std::function<void()> handler);
    ~TimerDispatchSource() { stop(); }
    TimerDispatchSource(const TimerDispatchSource&) = delete;
    TimerDispatchSource& operator=(const TimerDispatchSource&) = delete;

    // Stopping twice is harmless; the handler does not run after the first.
    void stop();
    bool isRunning() const { return m_timer != nullptr; }

private:
    std::unique_ptr<IdleClock::Timer> m_timer;
};
