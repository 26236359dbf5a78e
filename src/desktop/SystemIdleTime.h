#pragma once

#include "desktop/IdleWatches.h"

#include <cstdint>
#include <functional>
#include <optional>

// How long the desktop has seen no input: keyboard, pointer or any other device, anywhere on
// the desktop, not only in the host's window.
class SystemIdleTime {
public:
    // Milliseconds since the last input event, truncated and never negative; none when the query
    // failed, which says nothing about the user (it is not input).
    using Answer = std::function<void(std::optional<int64_t>)>;

    virtual ~SystemIdleTime() = default;
    // Hands the idle time to `answer` on the main thread, once. A source that reads a connection
    // of the host's own answers before this returns; one that asks another process answers later
    // and never makes the main thread wait. No answer runs after the source is destroyed.
    virtual void queryIdleTime(Answer answer) = 0;
    // The source's watches, when the desktop tells it about idleness and input; none when it
    // can only be asked (then the idle detection polls).
    virtual IdleWatches* watches() { return nullptr; }
};
