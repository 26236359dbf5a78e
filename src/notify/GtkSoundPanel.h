#pragma once

#include "notify/SoundPanel.h"
#include "notify/SoundPanelFactory.h"

#include <gtk/gtk.h>
#include <string>
#include <vector>

// The chooser's window: the files of the sound folders that the delegate enables, one row
// each, with Cancel and Choose. A window of its own, not attached to the host window.
class GtkSoundPanel final : public SoundPanel {
public:
    GtkSoundPanel(const std::string& message, const std::vector<std::string>& folders, SoundPanel::Delegate&);
    ~GtkSoundPanel() override;

    GtkSoundPanel(const GtkSoundPanel&) = delete;
    GtkSoundPanel& operator=(const GtkSoundPanel&) = delete;

    void close() override;

    GtkWindow* window() const { return m_window; }
    GtkListBox* list() const { return m_list; }
    GtkButton* chooseButton() const { return m_choose; }
    GtkButton* cancelButton() const { return m_cancel; }
    const std::vector<std::string>& paths() const { return m_paths; }

    class Factory final : public SoundPanelFactory {
    public:
        std::unique_ptr<SoundPanel> openPanel(
            const std::string& message, const std::vector<std::string>& folders, SoundPanel::Delegate&) override;
        // The panel opened last, while it is open (for tests).
        GtkSoundPanel* lastPanel() const { return m_last; }

    private:
        friend class GtkSoundPanel;
        GtkSoundPanel* m_last { nullptr };
    };

private:
    void addRows(const std::string& folder);
    std::string selectedPath() const;

    static void onRowSelected(GtkListBox*, GtkListBoxRow*, gpointer self) noexcept;
    static void onChoose(GtkButton*, gpointer self) noexcept;
    static void onCancel(GtkButton*, gpointer self) noexcept;
    static gboolean onCloseRequest(GtkWindow*, gpointer self) noexcept;

    SoundPanel::Delegate& m_delegate;
    Factory* m_factory { nullptr };
    GtkWindow* m_window { nullptr };
    GtkListBox* m_list { nullptr };
    GtkButton* m_choose { nullptr };
    GtkButton* m_cancel { nullptr };
    std::vector<std::string> m_paths;
};
