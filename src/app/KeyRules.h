#pragma once

#include <gdk/gdk.h>

// What a key press means to the host before the page sees it.
enum class HostKeyAction { None, ToggleDebugMode, ToggleLogWindow };

// Ctrl+Shift+D and Ctrl+Shift+L, with Caps Lock and Num Lock ignored; any other modifier
// (Alt, Super, Hyper, Meta) lets the combination through to the page.
HostKeyAction hostKeyActionFor(guint keyval, GdkModifierType state);
