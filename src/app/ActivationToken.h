#pragma once

#include <glib.h>

// A launcher on Wayland hands the program it starts an activation token in XDG_ACTIVATION_TOKEN;
// the compositor raises a window only for a valid one. When a second launch hands over to the
// running host, the running host must present its window with the second launch's token, not
// with one of its own making (which the compositor may refuse when another program has the
// focus). This GTK neither sends nor reads that token, so the host does both.

// In main, before the display opens: takes the token out of the environment (so that no child
// process, the web process or a relaunch, inherits it) and keeps it for the hand-over.
void adoptActivationToken();

// In the second launch: adds the kept token to what is sent to the running host.
void addActivationToken(GVariantBuilder* platformData);

// In the running host, before it acts on a second launch: the token it sent, if any, is what
// the next presentation of the window activates with.
void useForwardedActivationToken(GVariant* platformData);
