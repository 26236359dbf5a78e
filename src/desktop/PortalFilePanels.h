#pragma once

#include "desktop/FilePanels.h"
#include "desktop/PortalFileChooser.h"
#include "desktop/PortalParentWindow.h"

#include <chrono>
#include <functional>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <list>
#include <memory>

// Open and save dialogs through the desktop portal's file chooser (the desktop's own dialog,
// GNOME's or KDE's) where a portal with one owns its name on the session bus; otherwise, and for
// a dialog the portal fails to take, through the fallback panels (GTK's chooser). A dialog
// whose portal left while it was open gets the cancel answer. Alerts are always the fallback's.
class PortalFilePanels final : public FilePanels {
public:
    // window is asked for the host window whenever a dialog opens (null: a dialog without a
    // parent). callTimeout bounds the portal's taking of a dialog (tests shorten it).
    PortalFilePanels(GDBusConnection* sessionBus, std::function<GtkWindow*()> window, FilePanels& fallback,
        std::chrono::milliseconds callTimeout = PortalFileChooser::callTimeout);
    // Dialogs open on the portal are closed there and answer nothing.
    ~PortalFilePanels() override;
    PortalFilePanels(const PortalFilePanels&) = delete;
    PortalFilePanels& operator=(const PortalFilePanels&) = delete;

    void runOpenPanel(Completion) override;
    void runSavePanel(const std::string* defaultName, Completion) override;
    void showAlert(const std::string& message, const std::string& informative, const std::string& button) override;

private:
    struct Pending;
    void run(PortalFileChooser::Dialog, Completion);
    void show(const std::shared_ptr<Pending>&, const std::string& parentWindow);
    void ended(const std::shared_ptr<Pending>&, PortalFileChooser::Outcome);
    void fallBack(const std::shared_ptr<Pending>&, const std::string& why);
    std::shared_ptr<Pending> takePending(const std::shared_ptr<Pending>&);

    std::function<GtkWindow*()> m_window;
    FilePanels& m_fallback;
    PortalParentWindow m_parentWindow;
    PortalFileChooser m_chooser;
    std::list<std::shared_ptr<Pending>> m_pending;
};
