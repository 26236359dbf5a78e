/*
 * Answers two signals of the web view while a ScriptDialogs lives, and strips the view's drop
 * targets once, in the constructor. For a script dialog, onScriptDialog asks scriptPanelFor what
 * to show, presents a modal panel and returns at once; onPanelResponse later passes the answer
 * back and closes the dialog. For a context menu, onContextMenu edits the engine's menu in place.
 * A handler returns FALSE to let the engine go on with its own panel or with the edited menu.
 */
#include "app/ScriptDialogs.h"

#include "log/Log.h"
#include "util/Boundary.h"
#include "util/GRefPtr.h"
#include "util/Localization.h"

#include <optional>

// The order of the buttons carries meaning: onScriptDialog gives index 0 the confirming response
// and a later one the cancelling response. A confirm thus has general.Confirm at 0 and
// general.Cancel at 1.
std::optional<ScriptPanel> scriptPanelFor(WebKitScriptDialogType type, const std::string& message)
{
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        return ScriptPanel { GetString("general.JavascriptAlert"), message, { GetString("general.OK") } };
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        return ScriptPanel { GetString("general.JavascriptAlert"), message,
            { GetString("general.Confirm"), GetString("general.Cancel") } };
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        break;
    }
    return std::nullopt;
}

bool leaveOutOfContextMenu(WebKitContextMenuAction action, bool debugMode)
{
    if (debugMode)
        return false;
    return action == WEBKIT_CONTEXT_MENU_ACTION_RELOAD || action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT;
}

namespace {

// Positive, so it can't collide with GTK's predefined responses, which are negative,
// GTK_RESPONSE_CANCEL among them.
constexpr int defaultResponse = 1;

struct OpenPanel {
    WebKitScriptDialog* dialog; // our reference, given back when the panel closes
};

// Closing the window without a button also arrives here, with a response other than 1, so a
// confirm then counts as refused. Nothing here uses ScriptDialogs, so an open panel can be
// answered after that object is gone.
void onPanelResponse(GtkDialog* panel, int response, OpenPanel* open) noexcept
{
    atBoundary("Answering a script panel", [&] {
        if (webkit_script_dialog_get_dialog_type(open->dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(open->dialog, response == defaultResponse);
    });
    // The page's script waits until the dialog is closed, so the answer has to be set first.
    webkit_script_dialog_close(open->dialog);
    webkit_script_dialog_unref(open->dialog);
    delete open;
    gtk_window_destroy(GTK_WINDOW(panel));
}

} // namespace

ScriptDialogs::ScriptDialogs(WebKitWebView* webView, GtkWindow* parent, std::function<bool()> isDebugMode)
    : m_webView(webView)
    , m_parent(parent)
    , m_isDebugMode(std::move(isDebugMode))
{
    // GObject sets m_webView to null if the view goes first; the destructor relies on that.
    g_object_add_weak_pointer(G_OBJECT(m_webView), reinterpret_cast<gpointer*>(&m_webView));
    g_signal_connect(m_webView, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(m_webView, "context-menu", G_CALLBACK(onContextMenu), this);
    refuseDrops();
}

ScriptDialogs::~ScriptDialogs()
{
    if (!m_webView)
        return;
    // The handlers carry this object as a bare pointer, so they must not outlast it.
    g_signal_handlers_disconnect_by_data(m_webView, this);
    g_object_remove_weak_pointer(G_OBJECT(m_webView), reinterpret_cast<gpointer*>(&m_webView));
}

void ScriptDialogs::refuseDrops()
{
    // The view's own drop targets go: with none, the toolkit refuses every drop over the page
    // (a file or a link dropped there neither opens nor navigates).
    auto controllers = adoptGRef(gtk_widget_observe_controllers(GTK_WIDGET(m_webView)));
    // The controller list is live: removing an entry during the indexed walk would shift the rest
    // and skip some. The targets are gathered first, with a reference each.
    std::vector<GRefPtr<GtkEventController>> dropTargets;
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        auto controller = adoptGRef(GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_DROP_TARGET_ASYNC(controller.get()) || GTK_IS_DROP_TARGET(controller.get()))
            dropTargets.push_back(controller);
    }
    controllers = nullptr;
    for (auto& controller : dropTargets)
        gtk_widget_remove_controller(GTK_WIDGET(m_webView), controller.get());
    if (dropTargets.empty())
        Log::msgFormat("The web view has no drop target to remove; drops stay refused.");
}

gboolean ScriptDialogs::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, ScriptDialogs* self) noexcept
{
    return atBoundary(
        "A script panel",
        [&]() -> gboolean {
            auto panel = scriptPanelFor(
                webkit_script_dialog_get_dialog_type(dialog), webkit_script_dialog_get_message(dialog) ?: "");
            if (!panel)
                return FALSE; // prompts and leaving-the-page questions: the engine's own panels
            // The text is given as an argument for "%s": a message is never a format.
            GtkWidget* window = gtk_message_dialog_new(self->m_parent,
                GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE,
                "%s", panel->title.c_str());
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(window), "%s", panel->message.c_str());
            gtk_window_set_title(GTK_WINDOW(window), panel->title.c_str());
            // Adds the buttons from last to first: for a confirm i is 1, then 0, so Cancel comes
            // before Confirm. Testing before the decrement lets the unsigned index stop at 0.
            for (size_t i = panel->buttons.size(); i-- > 0;)
                gtk_dialog_add_button(
                    GTK_DIALOG(window), panel->buttons[i].c_str(), i == 0 ? defaultResponse : GTK_RESPONSE_CANCEL);
            gtk_dialog_set_default_response(GTK_DIALOG(window), defaultResponse);
            // The extra reference keeps the dialog open after this handler returns, so the page
            // waits for the user's answer.
            auto* open = new OpenPanel { webkit_script_dialog_ref(dialog) };
            g_signal_connect(window, "response", G_CALLBACK(onPanelResponse), open);
            gtk_window_present(GTK_WINDOW(window));
            return TRUE;
        },
        gboolean(FALSE));
}

gboolean ScriptDialogs::onContextMenu(
    WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, ScriptDialogs* self) noexcept
{
    return atBoundary(
        "The context menu",
        [&]() -> gboolean {
            // Asked anew for each menu, so a change of mode shows at the next one; an empty
            // function counts as off.
            bool debugMode = self->m_isDebugMode && self->m_isDebugMode();
            if (debugMode) {
                Log::msgFormat("Context menu shown as the engine made it (debug mode).");
                return FALSE;
            }
            // Removing an item changes the list being walked, so the matches are gathered first.
            std::vector<WebKitContextMenuItem*> leftOut;
            for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
                auto* menuItem = WEBKIT_CONTEXT_MENU_ITEM(item->data);
                if (leaveOutOfContextMenu(webkit_context_menu_item_get_stock_action(menuItem), debugMode))
                    leftOut.push_back(menuItem);
            }
            std::string names;
            for (auto* menuItem : leftOut) {
                names += names.empty() ? "" : ", ";
                // Just two actions pass the filter, so what is not reload is inspect element. The
                // action is read before the removal, which may free the item.
                names += webkit_context_menu_item_get_stock_action(menuItem) == WEBKIT_CONTEXT_MENU_ACTION_RELOAD
                    ? "reload"
                    : "inspect element";
                webkit_context_menu_remove(menu, menuItem);
            }
            if (!names.empty())
                Log::msgFormat("Context menu: left out %@ (debug mode is off).", names);
            return FALSE;
        },
        gboolean(FALSE));
}
