/*
 * Builds the log window from GTK widgets and shows the text it is handed, while the controller
 * decides what closing and the buttons do. The signal handlers are static functions that receive
 * the LogWindow as their user data and run their work through atBoundary(), which keeps exceptions
 * out of GTK's C code. Pending items stay in LogData; the window only reads their number for the
 * Pause/Go title.
 */
#include "log/LogWindow.h"

#include "log/Log.h"
#include "log/LogData.h"
#include "log/LogWindowController.h"
#include "util/Boundary.h"
#include "util/GUniquePtr.h"
#include "util/ObjectFormat.h"

namespace {

GtkWidget* makeButton(const char* label, const char* name)
{
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_widget_set_name(button, name);
    return button;
}

} // namespace

LogWindow::LogWindow(LogWindowController& controller)
    : m_controller(controller)
{
    GtkWidget* window = gtk_window_new();
    // GTK keeps a toplevel window alive until gtk_window_destroy(), which the destructor calls.
    m_window = GRefPtr<GtkWindow>(GTK_WINDOW(window));
    gtk_widget_set_name(window, "logWindow");
    gtk_window_set_default_size(m_window.get(), 900, 560);
    std::string title = objectFormat("Log for process ID %d (%@)", { Log::processIdentifier(), Log::processName() });
    gtk_window_set_title(m_window.get(), title.c_str());

    GtkWidget* textView = gtk_text_view_new();
    // A plain pointer: once placed in the window, the widget is kept by its parent, so it must not
    // be used after the window is destroyed.
    m_logTextView = GTK_TEXT_VIEW(textView);
    gtk_widget_set_name(textView, "logTextView");
    gtk_text_view_set_editable(m_logTextView, FALSE);
    gtk_text_view_set_monospace(m_logTextView, TRUE);
    // Long lines stay on one line; the scroll view reaches them sideways.
    gtk_text_view_set_wrap_mode(m_logTextView, GTK_WRAP_NONE);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(m_logTextView);
    // The buffer's tag table owns the tag; appendString() applies it to each insertion, as text
    // does not pick it up by itself.
    m_fontTag = gtk_text_buffer_create_tag(buffer, "logFont", "font", "Monospace 11", nullptr);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // FALSE means right gravity: text inserted at the mark goes before it, so the mark stays at
    // the end.
    m_endMark = gtk_text_buffer_create_mark(buffer, "logEnd", &end, FALSE);

    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_widget_set_name(scrolled, "logScrolledWindow");
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), textView);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    // The text area takes all the spare space, and the button row below keeps its natural height.
    gtk_widget_set_vexpand(scrolled, TRUE);
    gtk_widget_set_hexpand(scrolled, TRUE);

    GtkWidget* pauseGo = makeButton("Pause", "pauseGoButton");
    m_pauseGoButton = GTK_BUTTON(pauseGo);
    GtkWidget* clear = makeButton("Clear", "clearButton");
    GtkWidget* copyAll = makeButton("Copy All", "copyAllButton");
    // The handlers keep this raw pointer, so the object must stay at its address for as long as
    // they are connected.
    g_signal_connect(pauseGo, "clicked", G_CALLBACK(pauseGoClicked), this);
    g_signal_connect(clear, "clicked", G_CALLBACK(clearClicked), this);
    g_signal_connect(copyAll, "clicked", G_CALLBACK(copyAllClicked), this);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_start(buttons, 6);
    gtk_widget_set_margin_end(buttons, 6);
    gtk_widget_set_margin_top(buttons, 6);
    gtk_widget_set_margin_bottom(buttons, 6);
    gtk_box_append(GTK_BOX(buttons), pauseGo);
    gtk_box_append(GTK_BOX(buttons), clear);
    gtk_box_append(GTK_BOX(buttons), copyAll);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(content), scrolled);
    gtk_box_append(GTK_BOX(content), buttons);
    gtk_window_set_child(m_window.get(), content);

    g_signal_connect(window, "close-request", G_CALLBACK(closeRequested), this);
    g_signal_connect(window, "map", G_CALLBACK(mapped), this);

    // The log may already be paused when the window is built, and then the initial "Pause" label
    // would be wrong.
    updatePauseGoButtonTitle();
}

LogWindow::~LogWindow()
{
    // Comes before the destruction so that no close or map signal reaches an object that is going
    // away. It covers the handlers on the window itself; those on the buttons go with their
    // widgets.
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    gtk_window_destroy(m_window.get());
}

// Whether the window reached the screen shows in the log (and in the window itself), whichever
// display server the host runs on.
void LogWindow::mapped(GtkWidget*, LogWindow*) noexcept
{
    // The signal comes at each mapping, so hiding the window and presenting it again writes
    // another line.
    atBoundary("Showing the log window", [] { Log::msg("Log window shown."); });
}

void LogWindow::present()
{
    // Shows a hidden window, and asks for one already visible to be brought to the front.
    gtk_window_present(m_window.get());
}

void LogWindow::hide()
{
    // The widgets and their text stay, so present() on the same object brings back the same
    // contents.
    gtk_widget_set_visible(GTK_WIDGET(m_window.get()), FALSE);
}

bool LogWindow::isVisible() const
{
    // This is the widget's own flag: a window that is minimised or covered by others still counts
    // as visible.
    return gtk_widget_get_visible(GTK_WIDGET(m_window.get()));
}

void LogWindow::appendString(std::string_view text)
{
    // GTK takes only valid UTF-8; a line with a bad byte is shown with a replacement character.
    std::string valid;
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        GUniquePtr<char> repaired(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        valid = repaired.get();
        // text now points into valid, which is declared outside the block so that it lives until
        // the insertion below.
        text = valid;
    }
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(m_logTextView);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // The length is in bytes, so the view needs no terminating null.
    gtk_text_buffer_insert_with_tags(buffer, &end, text.data(), static_cast<int>(text.size()), m_fontTag, nullptr);
    gtk_text_buffer_get_end_iter(buffer, &end);
    // The mark is what the scroll call follows. GTK works out line heights later, when idle, and a
    // mark stays valid through buffer changes where an iterator does not.
    gtk_text_buffer_move_mark(buffer, m_endMark, &end);
    // Always follows the end, even when the user has scrolled up.
    gtk_text_view_scroll_mark_onscreen(m_logTextView, m_endMark);
}

void LogWindow::clearText()
{
    // Removes the text but not the tag or the mark, so appendString() can go on using both.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(m_logTextView), "", 0);
}

std::string LogWindow::text() const
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(m_logTextView);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // FALSE leaves out text hidden by a tag. GTK returns a newly allocated copy, which the pointer
    // frees after it has been copied into the result.
    GUniquePtr<char> text(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
    return text ? text.get() : "";
}

void LogWindow::updatePauseGoButtonTitle()
{
    // With 12 items waiting in a paused log the title is "Go (12)". The number is read once, so
    // this has to be called again after the queue or the running state changes.
    std::string title = Log::isRunning()
        ? std::string("Pause")
        : objectFormat("Go (%lu)", { static_cast<unsigned long>(LogData::windowQueueSize()) });
    gtk_button_set_label(m_pauseGoButton, title.c_str());
}

// Returning TRUE stops GTK's default handler, which would destroy the window while m_window and
// the widget pointers still refer to it.
gboolean LogWindow::closeRequested(GtkWindow*, LogWindow* self) noexcept
{
    atBoundary("Closing the log window", [&] { self->m_controller.windowWasClosed(); });
    // Hidden rather than destroyed; the next opening makes a new window.
    return TRUE;
}

// GTK passes the widget that sent the signal first and the pointer given at connection last, which
// is how a static function finds its window.
void LogWindow::pauseGoClicked(GtkButton*, LogWindow* self) noexcept
{
    atBoundary("Pausing or resuming the log window", [&] { self->m_controller.onPauseGo(); });
}

void LogWindow::clearClicked(GtkButton*, LogWindow* self) noexcept
{
    atBoundary("Clearing the log window", [&] { self->m_controller.onClear(); });
}

void LogWindow::copyAllClicked(GtkButton*, LogWindow* self) noexcept
{
    atBoundary("Copying the log window", [&] { self->m_controller.onCopyAll(); });
}
