#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Runs tasks once, later, on the main thread.
class Timers {
public:
    // Destroying the handle cancels the task if it has not run.
    class Handle {
    public:
        virtual ~Handle() = default;
    };

    virtual ~Timers() = default;
    [[nodiscard]] virtual std::unique_ptr<Handle> runAfter(std::chrono::milliseconds, std::function<void()>) = 0;
};
