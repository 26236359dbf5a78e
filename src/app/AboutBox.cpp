/*
 * Builds a new GTK about dialog on each call and presents it as modal; with a parent, the dialog
 * belongs to that window and is destroyed with it.
 */
#include "app/AboutBox.h"

void AboutBox::show(GtkWindow* parent, const std::optional<std::string>& releaseType)
{
    GtkWidget* about = gtk_about_dialog_new();
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), "Plivox Desktop");
    if (releaseType)
        gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), releaseType->c_str());
    gtk_window_set_title(GTK_WINDOW(about), "About Plivox Desktop");
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(about), parent);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
    }
    gtk_window_set_modal(GTK_WINDOW(about), TRUE);
    gtk_window_present(GTK_WINDOW(about));
}
