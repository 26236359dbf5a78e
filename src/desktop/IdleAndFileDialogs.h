#pragma once

#include <functional>
#include <gtk/gtk.h>
#include <memory>

class FilePanels;
class GtkFilePanels;
class MainLoopIdleClock;
class PXFileDialogs;
class ScriptRunner;
class SystemIdleTime;
class UserIdleRegistration;

// The host's idle detection and file dialogs on the real desktop: the main loop's timers, the
// desktop's idle time (chosen when this is made), and the file chooser on the host window (the
// desktop portal's where one runs, else GTK's).
class IdleAndFileDialogs {
public:
    // page runs the idle reports; window is asked for the host window whenever a dialog opens.
    IdleAndFileDialogs(ScriptRunner& page, std::function<GtkWindow*()> window);
    ~IdleAndFileDialogs();
    IdleAndFileDialogs(const IdleAndFileDialogs&) = delete;
    IdleAndFileDialogs& operator=(const IdleAndFileDialogs&) = delete;

    UserIdleRegistration& idle() { return *m_idle; }
    PXFileDialogs& fileDialogs() { return *m_fileDialogs; }

private:
    std::unique_ptr<MainLoopIdleClock> m_clock;
    std::unique_ptr<SystemIdleTime> m_idleTime;
    std::unique_ptr<UserIdleRegistration> m_idle;
    std::unique_ptr<GtkFilePanels> m_gtkFilePanels;
    std::unique_ptr<FilePanels> m_filePanels;
    std::unique_ptr<PXFileDialogs> m_fileDialogs;
};
