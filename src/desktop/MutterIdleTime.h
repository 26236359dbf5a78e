#pragma once

#include "desktop/SystemIdleTime.h"

#include "util/GRefPtr.h"

#include <gio/gio.h>
#include <memory>

// The idle time GNOME's compositor keeps (org.gnome.Mutter.IdleMonitor on the session bus): on
// Wayland no client may see other clients' input, so the compositor is asked.
class MutterIdleTime final : public SystemIdleTime {
public:
    // None when the session bus or the compositor's monitor does not answer (quietly: it is
    // only one of the sources tried).
    static std::unique_ptr<MutterIdleTime> open(GDBusConnection* sessionBus);

    // A failed call counts as input just now: the user is never reported idle by mistake.
    int64_t systemIdleTimeMS() override;

private:
    explicit MutterIdleTime(GDBusConnection*);
    bool query(int64_t& milliseconds);
    GRefPtr<GDBusConnection> m_bus;
    bool m_failureLogged { false };
};
