#include "app/PageScriptMethods.h"
#include "util/GUniquePtr.h"

#include "app/NavigationPolicy.h"
#include "app/RenderingEnvironment.h"
#include "desktop/DisplayBackend.h"
#include "log/Log.h"
#include "script/MethodDispatcher.h"

namespace {

// The application is frontmost while any window of it has the focus: the log window, a chooser,
// an alert or the about box as much as the main window.
bool anyWindowOfOursIsActive()
{
    GUniquePtr<GList> windows(gtk_window_list_toplevels());
    bool active = false;
    for (GList* item = windows.get(); item && !active; item = item->next)
        active = gtk_window_is_active(GTK_WINDOW(item->data));
    return active;
}

// Wayland compositors take a new clipboard owner only from the client with the keyboard focus
// (X takes one from any client). GTK would believe the copy done either way.
bool takesTheClipboardOnlyWithTheFocus(GdkDisplay* display)
{
    return isWaylandDisplay(display);
}

} // namespace

void bindPageMethods(MethodDispatcher& methods, const PageWindow& host)
{
    methods.bind("setApplicationBadgeLabel", [setBadgeLabel = host.setBadgeLabel](MethodCall& call) {
        setBadgeLabel(call.string(0));
        return Value();
    });
    methods.bind("isFrontmostApplication", [](MethodCall&) { return Value(anyWindowOfOursIsActive()); });
    methods.bind("launchURL", [](MethodCall& call) {
        launchURLFromPage(call.string(0), [](const std::string& uri) {
            // The page waits for this call: the desktop opens the address in its own time.
            g_app_info_launch_default_for_uri_async(
                uri.c_str(), launchContextForOtherPrograms().get(), nullptr, nullptr, nullptr);
        });
        return Value();
    });
    methods.bind("copyTextToClipboard", [windowOf = host.window](MethodCall& call) {
        GtkWindow* window = windowOf();
        GdkDisplay* display = window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
        if (!display)
            return Value();
        if (takesTheClipboardOnlyWithTheFocus(display) && !anyWindowOfOursIsActive()) {
            Log::msg("Text not copied: Wayland gives the clipboard only to the window with the keyboard "
                     "focus, and no window of the host has it.");
            return Value();
        }
        gdk_clipboard_set_text(gdk_display_get_clipboard(display), call.stringOrEmpty(0).c_str());
        return Value();
    });
}
