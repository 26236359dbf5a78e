#pragma once

#include "kde-idle-client-protocol.h"

#include <cstring>
#include <string>
#include <wayland-client.h>

// Input on a KWin seat from a second Wayland client of the compositor: KDE's idle protocol lets
// a client simulate user activity, which KWin handles as input on the seat (every idle timer
// of the seat starts again, the standard idle notifications' included).
class KWinUserActivity {
public:
    // socket: the compositor's socket, a name in XDG_RUNTIME_DIR or an absolute path.
    explicit KWinUserActivity(const std::string& socket)
    {
        m_display = wl_display_connect(socket.c_str());
        if (!m_display)
            return;
        m_registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(m_registry, &s_registryListener, this);
        wl_display_roundtrip(m_display);
        if (m_idle && m_seat)
            m_timeout = org_kde_kwin_idle_get_idle_timeout(m_idle, m_seat, 60000);
        wl_display_roundtrip(m_display);
    }
    ~KWinUserActivity()
    {
        if (m_timeout)
            org_kde_kwin_idle_timeout_release(m_timeout);
        if (m_idle)
            org_kde_kwin_idle_destroy(m_idle);
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_display)
            wl_display_disconnect(m_display);
    }
    KWinUserActivity(const KWinUserActivity&) = delete;
    KWinUserActivity& operator=(const KWinUserActivity&) = delete;

    bool ready() const { return m_timeout; }

    // Returns once the compositor has handled it.
    bool input()
    {
        return m_timeout && (org_kde_kwin_idle_timeout_simulate_user_activity(m_timeout), true)
            && wl_display_roundtrip(m_display) >= 0;
    }

private:
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* self = static_cast<KWinUserActivity*>(data);
        if (!std::strcmp(interface, org_kde_kwin_idle_interface.name))
            self->m_idle
                = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
        else if (!std::strcmp(interface, wl_seat_interface.name) && !self->m_seat)
            self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
    static void globalRemoved(void*, wl_registry*, uint32_t) { }
    static constexpr wl_registry_listener s_registryListener = { global, globalRemoved };

    wl_display* m_display { nullptr };
    wl_registry* m_registry { nullptr };
    wl_seat* m_seat { nullptr };
    org_kde_kwin_idle* m_idle { nullptr };
    org_kde_kwin_idle_timeout* m_timeout { nullptr };
};
