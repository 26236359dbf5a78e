/*
 * Shows GTK file choosers and alerts without blocking the main loop. Both panel calls build a
 * chooser and hand it to run, which parks it with its completion in m_pending until the response
 * signal comes. onResponse then takes the entry out, reads the path, destroys the dialog and calls
 * the completion. Alerts keep no entry and are destroyed on their response.
 */
#include "desktop/GtkFilePanels.h"

#include "util/Boundary.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

// One open dialog. Its address is the signal's user data, so it sits on the heap and stays put
// while the list changes.
struct GtkFilePanels::Pending {
    GtkFilePanels* owner;
    GRefPtr<GtkFileChooserNative> dialog;
    Completion completion;
};

GtkFilePanels::GtkFilePanels(std::function<GtkWindow*()> window)
    : m_window(std::move(window))
{
}

GtkFilePanels::~GtkFilePanels()
{
    // Dialogs still open end without answering: their completions belong to a host going away.
    for (auto& pending : m_pending) {
        // Disconnected before the destroy, so no response can reach a Pending about to be freed.
        g_signal_handlers_disconnect_by_data(pending->dialog.get(), pending.get());
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->dialog.get()));
    }
}

void GtkFilePanels::runOpenPanel(Completion completion)
{
    GtkFileChooserNative* dialog
        = gtk_file_chooser_native_new("Open File", m_window(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    run(dialog, std::move(completion));
}

void GtkFilePanels::runSavePanel(const std::string* defaultName, Completion completion)
{
    GtkFileChooserNative* dialog
        = gtk_file_chooser_native_new("Save File", m_window(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    if (defaultName)
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), defaultName->c_str());
    run(dialog, std::move(completion));
}

void GtkFilePanels::run(GtkFileChooserNative* dialog, Completion completion)
{
    // Takes over the reference that creation returned; GTK holds none for a native dialog, so this
    // entry keeps it alive while it is open.
    auto pending = std::make_unique<Pending>(Pending { this, adoptGRef(dialog), std::move(completion) });
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending.get());
    m_pending.push_back(std::move(pending));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkFilePanels::onResponse(GtkNativeDialog* dialog, int response, gpointer data) noexcept
{
    atBoundary("Answering a file dialog", [&] {
        auto* pending = static_cast<Pending*>(data);
        GtkFilePanels* self = pending->owner;
        // Moved out of the list before the completion runs, which may then open another dialog or
        // destroy the owner; kept holds the dialog and the completion until the end.
        std::unique_ptr<Pending> kept;
        for (auto it = self->m_pending.begin(); it != self->m_pending.end(); ++it) {
            if (it->get() == pending) {
                kept = std::move(*it);
                self->m_pending.erase(it);
                break;
            }
        }
        if (!kept)
            return;
        g_signal_handlers_disconnect_by_data(dialog, pending);

        int result = CancelResult;
        std::string path;
        if (response == GTK_RESPONSE_ACCEPT) {
            result = OKResult;
            GRefPtr<GFile> file = adoptGRef(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
            // A file without a local path still answers OKResult, with an empty path.
            GUniquePtr<char> local(file ? g_file_get_path(file.get()) : nullptr);
            if (local)
                path = local.get();
        }
        gtk_native_dialog_destroy(dialog);
        kept->completion(result, std::move(path));
    });
}

void GtkFilePanels::showAlert(const std::string& message, const std::string& informative, const std::string& button)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* alert = gtk_message_dialog_new(m_window(),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
        GTK_BUTTONS_NONE, "%s", message.c_str());
    // Passed through "%s", so a percent sign in the text is shown as it is.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", informative.c_str());
    gtk_window_set_title(GTK_WINDOW(alert), "Plivox Desktop");
    gtk_dialog_add_button(GTK_DIALOG(alert), button.c_str(), GTK_RESPONSE_OK);
    g_signal_connect(alert, "response", G_CALLBACK(onAlertResponse), nullptr);
    gtk_window_present(GTK_WINDOW(alert));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// The response code is ignored: the button and closing the window both end the alert.
void GtkFilePanels::onAlertResponse(GtkDialog* alert, int, gpointer) noexcept
{
    gtk_window_destroy(GTK_WINDOW(alert));
}
