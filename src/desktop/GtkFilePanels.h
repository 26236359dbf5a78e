#pragma once

#include "desktop/FilePanels.h"

#include <functional>
#include <gtk/gtk.h>
#include <list>
#include <memory>

// GTK's file chooser, modal to the host window (GTK goes through the desktop portal only inside
// a sandbox); alerts as message dialogs on it.
class GtkFilePanels final : public FilePanels {
public:
    // The host window, asked each time (null before it exists, or after it is gone).
    explicit GtkFilePanels(std::function<GtkWindow*()> window);
    ~GtkFilePanels() override;
    GtkFilePanels(const GtkFilePanels&) = delete;
    GtkFilePanels& operator=(const GtkFilePanels&) = delete;

    void runOpenPanel(Completion) override;
    void runSavePanel(const std::string* defaultName, Completion) override;
    void showAlert(const std::string& message, const std::string& informative, const std::string& button) override;

private:
    struct Pending;
    void run(GtkFileChooserNative*, Completion);
    static void onResponse(GtkNativeDialog*, int response, gpointer pending) noexcept;
    static void onAlertResponse(GtkDialog*, int response, gpointer) noexcept;

    std::function<GtkWindow*()> m_window;
    std::list<std::unique_ptr<Pending>> m_pending;
};
