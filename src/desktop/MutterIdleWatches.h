#pragma once

#include "desktop/IdleWatches.h"

#include <gio/gio.h>
#include <memory>

// Watches on GNOME's compositor's idle monitor: AddIdleWatch for a threshold,
// AddUserActiveWatch for the next input, WatchFired when one of them fires, RemoveWatch when its
// handle goes. Every call is asynchronous. The watches follow the monitor's owner: signals are
// taken only from its current unique name, and a compositor that restarts gets the live watches
// again (its ids start afresh).
class MutterIdleWatches final : public IdleWatches {
public:
    explicit MutterIdleWatches(GDBusConnection* sessionBus);
    ~MutterIdleWatches() override;
    MutterIdleWatches(const MutterIdleWatches&) = delete;
    MutterIdleWatches& operator=(const MutterIdleWatches&) = delete;

    std::unique_ptr<Watch> watchIdle(int64_t thresholdMS, std::function<void()> fired) override;
    std::unique_ptr<Watch> watchActive(std::function<void()> fired) override;

    struct Monitor;

private:
    std::shared_ptr<Monitor> m_monitor;
};
