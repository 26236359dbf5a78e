/*
 * Builds the application window with a WebKit view inside it, fills the view from a file or a
 * built-in message, and passes toolkit signals on to the hooks. buildWindow() has to run before
 * buildView(), and buildView() before anything is loaded. The signal handlers carry a raw pointer
 * to this object, so stopWatching() has to disconnect them before it goes. The toolkit owns the
 * window and the view; the members are weak pointers that turn null when those are destroyed.
 */
#include "app/HostWindow.h"

#include "log/Log.h"
#include "util/Boundary.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"
#include "util/HTMLEncoding.h"

#include <utility>

namespace {

constexpr int s_defaultWidth = 1200;
constexpr int s_defaultHeight = 800;
// The name under which a watched window keeps its key controller: watchKeys() uses it to see that
// a window is already watched, stopWatching() to find the controller again.
constexpr const char* s_keysKey = "px-host-keys";

} // namespace

HostWindow::HostWindow(GtkApplication* application, Hooks hooks)
    : m_application(application)
    , m_hooks(std::move(hooks))
{
}

HostWindow::~HostWindow()
{
    stopWatching();
}

void HostWindow::stopWatching()
{
    // The toolkit's objects may outlive this one: none of them may call it afterwards.
    if (m_watchingToplevels) {
        // Cleared first, so that a second call, such as the destructor's after an explicit one,
        // skips this part.
        m_watchingToplevels = false;
        GListModel* toplevels = gtk_window_get_toplevels();
        g_signal_handlers_disconnect_by_data(toplevels, this);
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto window = adoptGRef(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
            // The key handler is connected to the controller, not to the window, so disconnecting
            // from the window alone would leave it able to call this object.
            if (auto* keys = g_object_get_data(G_OBJECT(window.get()), s_keysKey))
                g_signal_handlers_disconnect_by_data(keys, this);
        }
    }
    // Cleared now: without the weak pointers nothing would clear them when the toolkit destroys them.
    if (auto* webView = std::exchange(m_webView, nullptr)) {
        // Taking the pointer out with std::exchange makes a repeated call find null and do
        // nothing.
        g_signal_handlers_disconnect_by_data(webView, this);
        g_object_remove_weak_pointer(G_OBJECT(webView), reinterpret_cast<gpointer*>(&m_webView));
    }
    if (auto* window = std::exchange(m_window, nullptr)) {
        g_signal_handlers_disconnect_by_data(window, this);
        g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&m_window));
    }
}

void HostWindow::buildWindow()
{
    m_window = GTK_WINDOW(gtk_application_window_new(m_application));
    gtk_window_set_title(m_window, "Plivox Desktop");
    gtk_window_set_default_size(m_window, s_defaultWidth, s_defaultHeight);
    g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
}

void HostWindow::buildView(bool developerExtras)
{
    // A new widget has a floating reference, which gtk_window_set_child() below takes over: the
    // window then owns the view, and this class holds no reference of its own.
    m_webView = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_add_weak_pointer(G_OBJECT(m_webView), reinterpret_cast<gpointer*>(&m_webView));
    WebKitSettings* settings = webkit_web_view_get_settings(m_webView);
    webkit_settings_set_enable_developer_extras(settings, developerExtras);
    gtk_window_set_child(m_window, GTK_WIDGET(m_webView));

    g_signal_connect(m_window, "close-request", G_CALLBACK(onCloseRequest), this);
    g_signal_connect(m_webView, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(m_webView, "load-failed", G_CALLBACK(onLoadFailed), this);

    // The host's shortcuts work in every window of the process (the log window too), as the
    // application object sees every key before any window does.
    GListModel* toplevels = gtk_window_get_toplevels();
    // Covers the windows that exist by now, this one included; later ones arrive through the
    // items-changed signal connected below.
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto window = adoptGRef(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        watchKeys(window.get());
    }
    g_signal_connect(toplevels, "items-changed", G_CALLBACK(onToplevelsChanged), this);
    m_watchingToplevels = true;
}

bool HostWindow::loadPage(const std::string& path)
{
    GUniquePtr<char> folder(g_path_get_dirname(path.c_str()));
    GUniquePtr<char> folderURI(g_filename_to_uri(folder.get(), nullptr, nullptr));
    std::string baseURI = std::string(folderURI ? folderURI.get() : "file:///") + "/";

    char* contents = nullptr;
    gsize length = 0;
    GUniquePtr<GError> error;
    if (!g_file_get_contents(path.c_str(), &contents, &length, &GOutPtr(error))) {
        Log::msgFormat("Could not read the page %@: %@", path, error->message);
        return false;
    }
    // The GBytes takes over the buffer, which is why contents is not freed here.
    auto bytes = adoptGRef(g_bytes_new_take(contents, length));
    webkit_web_view_load_bytes(m_webView, bytes.get(), "text/html", "UTF-8", baseURI.c_str());
    return true;
}

void HostWindow::showMissingPageMessage(const std::string& lookedFor)
{
    // The path is encoded because it lands inside markup, where a "<" in a folder name would
    // otherwise start a tag.
    std::string html = "<!doctype html><meta charset=\"utf-8\"><title>Plivox Desktop</title>"
                       "<body style=\"font: 15px sans-serif; margin: 3em; color: #333\">"
                       "<h1 style=\"font-size: 20px\">The staff application could not be found</h1>"
                       "<p>Plivox Desktop looked for its start page at:</p><pre>"
        + htmlEncodedString(lookedFor) + "</pre><p>Reinstalling Plivox Desktop should restore it.</p></body>";
    webkit_web_view_load_html(m_webView, html.c_str(), nullptr);
}

void HostWindow::destroyWindow()
{
    if (!m_window)
        return;
    GtkWindow* window = m_window;
    // With the handlers gone first, nothing the window emits while it is destroyed reaches the
    // hooks. The weak pointer is removed as well, so m_window has to be set to null by hand.
    g_signal_handlers_disconnect_by_data(window, this);
    g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&m_window));
    m_window = nullptr;
    gtk_window_destroy(window);
}

WebKitWebInspector* HostWindow::webInspector()
{
    // Fetched on first use and then kept; the result is null as long as no view has been built.
    if (!m_webInspector && m_webView)
        m_webInspector = webkit_web_view_get_inspector(m_webView);
    return m_webInspector;
}

void HostWindow::watchKeys(GtkWindow* window)
{
    // A second controller on the same window would report each key press to the hook twice.
    if (g_object_get_data(G_OBJECT(window), s_keysKey))
        return;
    // Capture phase: the host's shortcuts are seen before the page gets the key.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), this);
    // The window takes ownership of the controller, so the pointer stored below is only borrowed.
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
    g_object_set_data(G_OBJECT(window), s_keysKey, keys);
}

void HostWindow::onToplevelsChanged(
    GListModel* toplevels, guint position, guint, guint added, HostWindow* self) noexcept
{
    atBoundary("Watching a new window's keys", [&] {
        // Only the added range is looked at: position 2 with one window added visits index 2
        // alone. Removed windows need no work here, since their controllers belong to them.
        for (guint i = position; i < position + added; ++i) {
            auto window = adoptGRef(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
            self->watchKeys(window.get());
        }
    });
}

gboolean HostWindow::onCloseRequest(GtkWindow*, HostWindow* self) noexcept
{
    atBoundary("Closing the window", [&] { self->m_hooks.closeRequested(); });
    return TRUE; // the window goes only when the application quits
}

gboolean HostWindow::onKeyPressed(
    GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, HostWindow* self) noexcept
{
    // TRUE from the hook ends the key's journey here, so the page does not see it; FALSE lets it
    // travel on to the focused widget.
    return atBoundary(
        "A key press", [&] { return gboolean(self->m_hooks.keyPressed(keyval, state)); }, gboolean(FALSE));
}

void HostWindow::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, HostWindow* self) noexcept
{
    atBoundary("A page load", [&] {
        self->m_hooks.loadChanged(event);
        // WebKit also sends the finished event after a load that failed, so this log line alone
        // does not prove success. The URI may be null, hence the placeholder.
        if (event == WEBKIT_LOAD_FINISHED)
            Log::msgFormat("Page loaded: %@", webkit_web_view_get_uri(webView) ?: "(none)");
    });
}

gboolean HostWindow::onLoadFailed(
    WebKitWebView*, WebKitLoadEvent event, char* uri, GError* error, HostWindow* self) noexcept
{
    atBoundary("A failed page load", [&] {
        Log::msgFormat("Page load failed: %@: %@", uri ? uri : "(none)", error ? error->message : "(no reason)");
        self->m_hooks.loadFailed(event);
    });
    // FALSE leaves the failure to WebKit's default handling, which shows its own error page.
    return FALSE;
}
