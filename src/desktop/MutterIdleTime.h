#pragma once

#include "desktop/IdleQueryFailureLog.h"
#include "desktop/MutterIdleWatches.h"
#include "desktop/SystemIdleTime.h"

#include "util/GRefPtr.h"

#include <gio/gio.h>
#include <memory>
#include <vector>

// The idle time GNOME's compositor keeps (org.gnome.Mutter.IdleMonitor on the session bus): on
// Wayland no client may see other clients' input, so the compositor is asked. The call is
// asynchronous: a compositor that is slow or frozen never holds up the main thread. Its watches
// wake the idle detection instead of polling.
class MutterIdleTime final : public SystemIdleTime {
public:
    // None when the session bus is missing or nobody there owns the compositor's idle monitor
    // (quietly: it is only one of the sources tried).
    static std::unique_ptr<MutterIdleTime> open(GDBusConnection* sessionBus);
    ~MutterIdleTime() override;
    MutterIdleTime(const MutterIdleTime&) = delete;
    MutterIdleTime& operator=(const MutterIdleTime&) = delete;

    // Questions asked while a call is out share its answer. A call that fails or times out
    // answers none.
    void queryIdleTime(Answer) override;
    IdleWatches* watches() override { return &m_watches; }

private:
    explicit MutterIdleTime(GDBusConnection*);
    static void replied(GObject* connection, GAsyncResult*, gpointer self) noexcept;
    void answerAll(std::optional<int64_t>);

    GRefPtr<GDBusConnection> m_bus;
    GRefPtr<GCancellable> m_cancellable;
    std::vector<Answer> m_waiting;
    IdleQueryFailureLog m_failures;
    MutterIdleWatches m_watches;
};
