#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// Idle notifications as a compositor gives them to a client: a notification becomes idle once the
// seat has seen no input for its timeout, counted from its creation or from the last input,
// whichever is later; it says "resumed" at the first input after that, and its timeout starts
// again. It never tells how long the seat has been idle.
class IdleNotifications {
public:
    // Destroying the handle ends the notification; neither function runs after that.
    class Notification {
    public:
        virtual ~Notification() = default;
    };

    // The protocol carries 32 bits of milliseconds (about 49 days).
    static constexpr int64_t maximumTimeoutMS = 0xffffffffLL;

    virtual ~IdleNotifications() = default;
    // Runs idled and resumed on the main thread, in turn, idled first. Either may end the
    // notification it belongs to.
    [[nodiscard]] virtual std::unique_ptr<Notification> notifyAfter(
        int64_t timeoutMS, std::function<void()> idled, std::function<void()> resumed)
        = 0;
};
