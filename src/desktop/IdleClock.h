#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// The main thread's clock and timers as the idle detection sees them. The host's is GLib's
// monotonic clock and main loop; the tests drive a fake one by hand.
class IdleClock {
public:
    // Destroying the handle stops the timer; it never runs again after that.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~IdleClock() = default;
    virtual int64_t nowMicroseconds() const = 0;
    // Runs tick on the main thread first at now + durationMS and then every durationMS, each
    // time allowed up to leewayMS late.
    [[nodiscard]] virtual std::unique_ptr<Timer> startRepeating(
        int64_t durationMS, int64_t leewayMS, std::function<void()> tick)
        = 0;
};
