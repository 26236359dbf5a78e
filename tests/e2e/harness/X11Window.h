#pragma once

#include <string>

// Small X11 helpers for end-to-end cases (no window manager runs in the test display).
namespace X11Window {

// Whether a mapped top-level window with exactly this title exists.
bool exists(const std::string& display, const std::string& title);
// Asks the window with this title to close, as its close button does (WM_DELETE_WINDOW).
bool requestClose(const std::string& display, const std::string& title);

} // namespace X11Window
