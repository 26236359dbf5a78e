/*
 * Shows a window of sound files and turns its signals into calls on the delegate. A row's index in
 * the list is also its index in m_paths, which is how a selection becomes a path. Choose, Cancel
 * and the window's own close button first call close() and then didEnd. close() by itself reports
 * nothing to the delegate, and after it the list and button pointers must not be used.
 */
#include "notify/GtkSoundPanel.h"

#include "util/Boundary.h"
#include "util/GUniquePtr.h"

#include <algorithm>

GtkSoundPanel::GtkSoundPanel(
    const std::string& message, const std::vector<std::string>& folders, SoundPanel::Delegate& delegate)
    : m_delegate(delegate)
{
    m_window = GTK_WINDOW(gtk_window_new());
    // GTK owns the window, so m_window is borrowed. The weak pointer nulls it if the window is
    // disposed by other means, and close() then returns at once.
    g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    gtk_window_set_title(m_window, "Choose a Sound");
    gtk_window_set_default_size(m_window, 360, 420);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_margin_top(box, 12);
    gtk_widget_set_margin_bottom(box, 12);
    gtk_widget_set_margin_start(box, 12);
    gtk_widget_set_margin_end(box, 12);
    GtkWidget* label = gtk_label_new(message.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_append(GTK_BOX(box), label);

    m_list = GTK_LIST_BOX(gtk_list_box_new());
    gtk_list_box_set_selection_mode(m_list, GTK_SELECTION_SINGLE);
    // This already calls the delegate's shouldEnableURL, so the delegate must be ready before the
    // panel is constructed.
    for (auto& folder : folders)
        addRows(folder);
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), GTK_WIDGET(m_list));
    gtk_box_append(GTK_BOX(box), scroller);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    m_cancel = GTK_BUTTON(gtk_button_new_with_label("Cancel"));
    m_choose = GTK_BUTTON(gtk_button_new_with_label("Choose"));
    gtk_widget_set_sensitive(GTK_WIDGET(m_choose), FALSE);
    gtk_box_append(GTK_BOX(buttons), GTK_WIDGET(m_cancel));
    gtk_box_append(GTK_BOX(buttons), GTK_WIDGET(m_choose));
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(m_window, box);

    g_signal_connect(m_list, "row-selected", G_CALLBACK(onRowSelected), this);
    g_signal_connect(m_choose, "clicked", G_CALLBACK(onChoose), this);
    g_signal_connect(m_cancel, "clicked", G_CALLBACK(onCancel), this);
    g_signal_connect(m_window, "close-request", G_CALLBACK(onCloseRequest), this);
    // Focus in the list would select its first row, and play it, before the user did anything.
    gtk_window_set_focus(m_window, GTK_WIDGET(m_cancel));
    gtk_window_present(m_window);
}

GtkSoundPanel::~GtkSoundPanel()
{
    // A newer panel may have taken over m_last, and destroying the older one must leave that
    // alone. m_factory is null for a panel made without the factory.
    if (m_factory && m_factory->m_last == this)
        m_factory->m_last = nullptr;
    close();
}

void GtkSoundPanel::close()
{
    if (!m_window)
        return;
    g_signal_handlers_disconnect_by_data(m_list, this);
    g_signal_handlers_disconnect_by_data(m_choose, this);
    g_signal_handlers_disconnect_by_data(m_cancel, this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    GtkWindow* window = m_window;
    // Something else may hold a reference that keeps the window alive beyond the panel; GLib would
    // then write null into a member that is gone.
    g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    m_window = nullptr;
    gtk_window_destroy(window);
}

void GtkSoundPanel::addRows(const std::string& folder)
{
    GUniquePtr<GDir> directory(g_dir_open(folder.c_str(), 0, nullptr));
    if (!directory)
        return;
    std::vector<std::string> names;
    while (const char* name = g_dir_read_name(directory.get()))
        names.push_back(name);
    // Directory order is unspecified. The comparison is by bytes, so "Zen" comes before "alpha",
    // and it sorts within this folder alone.
    std::sort(names.begin(), names.end());
    for (auto& name : names) {
        GUniquePtr<char> path(g_build_filename(folder.c_str(), name.c_str(), nullptr));
        if (!g_file_test(path.get(), G_FILE_TEST_IS_REGULAR) || !m_delegate.shouldEnableURL(path.get()))
            continue;
        // Path and row are added together, after the filters: with a subdirectory skipped between
        // two sounds, the sounds are 0 and 1 in both places.
        m_paths.push_back(path.get());
        // A label needs UTF-8, which a file name need not be; m_paths keeps the name's own bytes.
        GUniquePtr<char> display(g_filename_display_name(name.c_str()));
        GtkWidget* label = gtk_label_new(display.get());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_widget_set_tooltip_text(label, folder.c_str());
        gtk_list_box_append(m_list, label);
    }
}

std::string GtkSoundPanel::selectedPath() const
{
    GtkListBoxRow* row = gtk_list_box_get_selected_row(m_list);
    // No selection gives -1 and so an empty path, which the handlers take as nothing chosen.
    int index = row ? gtk_list_box_row_get_index(row) : -1;
    return index >= 0 && static_cast<size_t>(index) < m_paths.size() ? m_paths[index] : std::string();
}

void GtkSoundPanel::onRowSelected(GtkListBox*, GtkListBoxRow*, gpointer self) noexcept
{
    atBoundary("Selecting a sound", [&] {
        auto* panel = static_cast<GtkSoundPanel*>(self);
        std::string path = panel->selectedPath();
        gtk_widget_set_sensitive(GTK_WIDGET(panel->m_choose), !path.empty() && panel->m_delegate.validateURL(path));
        // The signal also comes when the selection is cleared; Choose is then disabled and the
        // delegate is not told.
        if (!path.empty())
            panel->m_delegate.didSelectURL(path);
    });
}

// didEnd may destroy the panel: it is the last thing each handler does.
void GtkSoundPanel::onChoose(GtkButton*, gpointer self) noexcept
{
    atBoundary("Choosing a sound", [&] {
        auto* panel = static_cast<GtkSoundPanel*>(self);
        // Copied before close() destroys the list, and independent of the panel that didEnd may
        // destroy.
        std::string path = panel->selectedPath();
        if (path.empty() || !panel->m_delegate.validateURL(path))
            return;
        panel->close();
        panel->m_delegate.didEnd(SoundPanel::Result::OK, path);
    });
}

void GtkSoundPanel::onCancel(GtkButton*, gpointer self) noexcept
{
    atBoundary("Cancelling the sound chooser", [&] {
        auto* panel = static_cast<GtkSoundPanel*>(self);
        panel->close();
        panel->m_delegate.didEnd(SoundPanel::Result::Cancel, {});
    });
}

gboolean GtkSoundPanel::onCloseRequest(GtkWindow*, gpointer self) noexcept
{
    atBoundary("Closing the sound chooser", [&] {
        auto* panel = static_cast<GtkSoundPanel*>(self);
        panel->close();
        panel->m_delegate.didEnd(SoundPanel::Result::Cancel, {});
    });
    // TRUE stops GTK's default handler, which would destroy the window a second time.
    return TRUE;
}

std::unique_ptr<SoundPanel> GtkSoundPanel::Factory::openPanel(
    const std::string& message, const std::vector<std::string>& folders, SoundPanel::Delegate& delegate)
{
    auto panel = std::make_unique<GtkSoundPanel>(message, folders, delegate);
    // The panel's destructor goes through this pointer, so the factory must outlive the panels it
    // opens.
    panel->m_factory = this;
    m_last = panel.get();
    return panel;
}
