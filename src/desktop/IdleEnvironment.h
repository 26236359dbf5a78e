#pragma once

#include "desktop/IdleClock.h"
#include "desktop/SystemIdleTime.h"

// What the idle monitors read and arm: the desktop's idle time, the clock and its timers.
struct IdleEnvironment {
    IdleClock& clock;
    SystemIdleTime& idleTime;
};
