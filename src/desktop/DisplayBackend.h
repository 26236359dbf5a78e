#pragma once

#include <gdk/gdk.h>

// Whether GDK talks to a Wayland compositor on this display. Asked by type name, so the host
// needs no Wayland headers where it only has to know.
bool isWaylandDisplay(GdkDisplay*);
