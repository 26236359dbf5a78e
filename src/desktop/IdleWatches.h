#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// What a source of the idle time offers when the desktop tells it about idleness and input
// itself, so nothing polls: a watch sleeps until the desktop wakes it.
class IdleWatches {
public:
    // Destroying the handle removes the watch; fired never runs after that.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~IdleWatches() = default;
    // Runs fired on the main thread, once, when the desktop has seen no input for
    // thresholdMS (soon when that is already so). Neither watch fires before the call returns.
    [[nodiscard]] virtual std::unique_ptr<Watch> watchIdle(int64_t thresholdMS, std::function<void()> fired) = 0;
    // Runs fired on the main thread, once, at the next input on the desktop.
    [[nodiscard]] virtual std::unique_ptr<Watch> watchActive(std::function<void()> fired) = 0;
};
