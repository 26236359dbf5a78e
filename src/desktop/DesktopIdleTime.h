#pragma once

#include "desktop/SystemIdleTime.h"

#include <memory>

// The idle time of the desktop the host shows its window on, chosen when the host starts: on
// Wayland GNOME's idle monitor, else the compositor's standard idle notifications; on X11 the X
// server's screen-saver idle time. Where none answers, the user is always active (and the host says so once in the
// log).
std::unique_ptr<SystemIdleTime> openDesktopIdleTime();
