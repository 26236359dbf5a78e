#pragma once

#include "notify/Timers.h"

// Timers on GLib timeout sources of the main context.
class MainLoopTimers final : public Timers {
public:
    std::unique_ptr<Handle> runAfter(std::chrono::milliseconds, std::function<void()>) override;
};
