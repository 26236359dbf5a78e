#pragma once

#include <cstdint>

// How long the desktop has seen no input: keyboard, pointer or any other device, anywhere on
// the desktop, not only in the host's window.
class SystemIdleTime {
public:
    virtual ~SystemIdleTime() = default;
    // Milliseconds since the last input event, truncated; never negative.
    virtual int64_t systemIdleTimeMS() = 0;
};
