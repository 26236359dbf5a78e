#pragma once

#include "util/GRefPtr.h"

#include <gtk/gtk.h>

// Keeps the user's clicks, key presses and scrolling from a window while it lives, as a modal dialog of
// the window's own would: a dialog of another process (the desktop portal's chooser) is modal to
// the window only where its window manager makes it so.
class ModalInputShield {
public:
    // A null window is shielded from nothing.
    explicit ModalInputShield(GtkWindow*);
    ~ModalInputShield();
    ModalInputShield(const ModalInputShield&) = delete;
    ModalInputShield& operator=(const ModalInputShield&) = delete;

private:
    static gboolean onEvent(GtkEventControllerLegacy*, GdkEvent*, gpointer) noexcept;

    // Weak: the window may go first, and its controllers with it.
    GWeakRef m_window;
    GWeakRef m_controller;
};
