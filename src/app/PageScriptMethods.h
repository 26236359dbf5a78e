#pragma once

#include <functional>
#include <gtk/gtk.h>
#include <string>

class MethodDispatcher;

// What the page's window rows need of the host: its window (none before it is built) and the
// badge, shown on the launcher and in the title.
struct PageWindow {
    std::function<GtkWindow*()> window;
    std::function<void(const std::string* label)> setBadgeLabel;
};

// The page's rows about the host's window and the desktop: the badge, the window's focus, the
// browser and the clipboard. The page's state rows are the page port's (bridge/PageStateScriptMethods.h).
void bindPageMethods(MethodDispatcher&, const PageWindow&);
