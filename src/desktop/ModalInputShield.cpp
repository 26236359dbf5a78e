#include "desktop/ModalInputShield.h"

#include "util/Boundary.h"

ModalInputShield::ModalInputShield(GtkWindow* window)
{
    g_weak_ref_init(&m_window, window);
    g_weak_ref_init(&m_controller, nullptr);
    if (!window)
        return;
    GtkEventController* controller = gtk_event_controller_legacy_new();
    // Before any widget of the window, the web view's included, sees the event.
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    g_signal_connect(controller, "event", G_CALLBACK(onEvent), nullptr);
    g_weak_ref_set(&m_controller, controller);
    gtk_widget_add_controller(GTK_WIDGET(window), controller);
}

ModalInputShield::~ModalInputShield()
{
    GRefPtr<GtkWidget> window = adoptGRef(static_cast<GtkWidget*>(g_weak_ref_get(&m_window)));
    GRefPtr<GtkEventController> controller = adoptGRef(static_cast<GtkEventController*>(g_weak_ref_get(&m_controller)));
    if (window && controller)
        gtk_widget_remove_controller(window.get(), controller.get());
    g_weak_ref_clear(&m_window);
    g_weak_ref_clear(&m_controller);
}

gboolean ModalInputShield::onEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer) noexcept
{
    return atBoundary(
        "Keeping input from a window under a dialog",
        [&]() -> gboolean {
            // What starts something; the ends of what began before (a release, a lifted finger)
            // still arrive, so nothing is left held down.
            switch (gdk_event_get_event_type(event)) {
            case GDK_BUTTON_PRESS:
            case GDK_KEY_PRESS:
            case GDK_SCROLL:
            case GDK_TOUCH_BEGIN:
            case GDK_TOUCHPAD_SWIPE:
            case GDK_TOUCHPAD_PINCH:
            case GDK_TOUCHPAD_HOLD:
                return GDK_EVENT_STOP;
            default:
                return GDK_EVENT_PROPAGATE;
            }
        },
        static_cast<gboolean>(GDK_EVENT_PROPAGATE));
}
