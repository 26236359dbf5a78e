/*
 * Compares GTypes by name; an unregistered type or null display gives false.
 */
#include "desktop/DisplayBackend.h"

bool isWaylandDisplay(GdkDisplay* display)
{
    GType wayland = g_type_from_name("GdkWaylandDisplay");
    return display && wayland && g_type_is_a(G_OBJECT_TYPE(display), wayland);
}
