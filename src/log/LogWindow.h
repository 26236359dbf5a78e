#pragma once

#include "util/GRefPtr.h"

#include <gtk/gtk.h>
#include <string>
#include <string_view>

class LogWindowController;

// One log window: a text view in a scroll view, fixed-width lines that never wrap, and the
// Pause/Go, Clear and Copy All buttons. Main thread only.
class LogWindow {
public:
    explicit LogWindow(LogWindowController&);
    ~LogWindow();

    LogWindow(const LogWindow&) = delete;
    LogWindow& operator=(const LogWindow&) = delete;

    void present();
    void hide();
    bool isVisible() const;

    // Appends at the end and scrolls so the end is in view.
    void appendString(std::string_view text);
    void clearText();
    std::string text() const;
    void updatePauseGoButtonTitle();

    GtkWindow* window() const { return m_window.get(); }
    GtkTextView* logTextView() const { return m_logTextView; }
    GtkButton* pauseGoButton() const { return m_pauseGoButton; }

private:
    static gboolean closeRequested(GtkWindow*, LogWindow*) noexcept;
    static void mapped(GtkWidget*, LogWindow*) noexcept;
    static void pauseGoClicked(GtkButton*, LogWindow*) noexcept;
    static void clearClicked(GtkButton*, LogWindow*) noexcept;
    static void copyAllClicked(GtkButton*, LogWindow*) noexcept;

    LogWindowController& m_controller;
    GRefPtr<GtkWindow> m_window;
    GtkTextView* m_logTextView { nullptr };
    GtkButton* m_pauseGoButton { nullptr };
    GtkTextTag* m_fontTag { nullptr };
    GtkTextMark* m_endMark { nullptr };
};
