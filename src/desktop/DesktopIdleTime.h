#pragma once

#include "desktop/SystemIdleTime.h"

#include <memory>

// The idle time of the desktop the host shows its window on, chosen when the host starts: the
// compositor's idle monitor on Wayland, the X server's screen-saver idle time on X11. Where
// neither answers, the user is always active (and the host says so once in the log).
std::unique_ptr<SystemIdleTime> openDesktopIdleTime();
