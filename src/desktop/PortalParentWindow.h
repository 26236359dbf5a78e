#pragma once

#include <cstdint>
#include <functional>
#include <gtk/gtk.h>
#include <list>
#include <memory>
#include <string>

// The host window as a portal's dialog names its parent, so the desktop keeps the dialog on
// top of it: "x11:<window id in hex>" on X11, "wayland:<handle>" on Wayland (the window exported
// through the compositor's xdg-foreign protocol for as long as a dialog uses it), and empty
// where neither can be had. GTK exports a window once at a time, so dialogs open together share
// one export.
class PortalParentWindow {
public:
    using Identified = std::function<void(const std::string& identifier)>;
    struct Export;

    // Keeps the window exported while it lives; the last one to go unexports it.
    class Use {
    public:
        Use() = default;
        Use(std::weak_ptr<Export>, uint64_t waiter);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        std::weak_ptr<Export> m_export;
        uint64_t m_waiter { 0 };
    };

    PortalParentWindow() = default;
    ~PortalParentWindow();
    PortalParentWindow(const PortalParentWindow&) = delete;
    PortalParentWindow& operator=(const PortalParentWindow&) = delete;

    // The identifier comes at once on X11 or without a window, and on Wayland once the
    // compositor has answered (within a few seconds, else empty). Nothing comes after the use
    // is dropped.
    [[nodiscard]] std::unique_ptr<Use> identify(GtkWindow*, Identified);

private:
    std::list<std::shared_ptr<Export>> m_exports;
};
