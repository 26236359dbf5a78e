#pragma once

#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <webkit/webkit.h>

// The host's window and its web view: built once at start, the page loaded into the view (or
// the message that says where it was looked for), and the host's keys watched in every window
// of the process. What the window's events mean is the delegate's: they go to its hooks.
class HostWindow {
public:
    struct Hooks {
        std::function<void()> closeRequested;
        // True when the key was the host's.
        std::function<bool(guint keyval, GdkModifierType)> keyPressed;
        std::function<void(WebKitLoadEvent)> loadChanged;
        // Told after the failure is logged.
        std::function<void(WebKitLoadEvent)> loadFailed;
    };

    HostWindow(GtkApplication*, Hooks);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void buildWindow();
    // The view inside the window; from then on the host's keys are watched in every window.
    void buildView(bool developerExtras);

    // Loads the page file into the view, its folder as the base; false (logged) when it cannot
    // be read.
    bool loadPage(const std::string& path);
    void showMissingPageMessage(const std::string& lookedFor);
    // At quit: the window goes without asking anyone.
    void destroyWindow();
    // From now on no event of the toolkit reaches this object or its hooks (also done when it goes).
    void stopWatching();

    WebKitWebInspector* webInspector();

    // Cleared when the toolkit destroys them; the delegate reads them by reference.
    GtkWindow*& windowSlot() { return m_window; }
    WebKitWebView*& webViewSlot() { return m_webView; }

private:
    void watchKeys(GtkWindow*);
    static void onToplevelsChanged(GListModel*, guint position, guint removed, guint added, HostWindow*) noexcept;
    static gboolean onCloseRequest(GtkWindow*, HostWindow*) noexcept;
    static gboolean onKeyPressed(
        GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType, HostWindow*) noexcept;
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, HostWindow*) noexcept;
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, HostWindow*) noexcept;

    GtkApplication* m_application;
    Hooks m_hooks;
    GtkWindow* m_window { nullptr };
    WebKitWebView* m_webView { nullptr };
    WebKitWebInspector* m_webInspector { nullptr };
    bool m_watchingToplevels { false };
};
