#pragma once

#include "desktop/IdleClock.h"

// GLib's monotonic clock, and timers as sources of the main context: each is one wake-up of
// the main loop when due, none in between.
class MainLoopIdleClock final : public IdleClock {
public:
    int64_t nowMicroseconds() const override;
    std::unique_ptr<Timer> startRepeating(int64_t durationMS, int64_t leewayMS, std::function<void()> tick) override;
};
