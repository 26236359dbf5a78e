#pragma once

#include <functional>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <vector>
#include <webkit/webkit.h>

// The web view's questions to its host about the page's script panels, drops and context menu:
// alert and confirm are answered with the host's own localized panels (the message is shown as
// it is, never used as a format), nothing may be dropped on the view, and outside debug mode
// the context menu has no reload and no inspect-element item.
struct ScriptPanel {
    std::string title;
    std::string message;
    std::vector<std::string> buttons; // the first is the default
};

// The panel for an alert or a confirm; none for the other kinds (the engine's own).
std::optional<ScriptPanel> scriptPanelFor(WebKitScriptDialogType, const std::string& message);
// Whether a default context-menu item is left out.
bool leaveOutOfContextMenu(WebKitContextMenuAction, bool debugMode);

class ScriptDialogs {
public:
    ScriptDialogs(WebKitWebView*, GtkWindow* parent, std::function<bool()> isDebugMode);
    ~ScriptDialogs();
    ScriptDialogs(const ScriptDialogs&) = delete;
    ScriptDialogs& operator=(const ScriptDialogs&) = delete;

private:
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, ScriptDialogs*) noexcept;
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, ScriptDialogs*) noexcept;
    void refuseDrops();

    WebKitWebView* m_webView;
    GtkWindow* m_parent;
    std::function<bool()> m_isDebugMode;
};
