// The sound chooser's window under the virtual display: what it lists, that selecting plays,
// and what choosing, cancelling and a second request hand back.
#include "notify/GtkSoundPanel.h"

#include "notify/PXSoundSelection.h"
#include "notify/SoundPlayback.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

// Stands in for the player: it keeps the name of each sound asked for and makes no noise. Since
// isPlaying is false for every name, no selection looks like a sound still running.
class RecordingPlayback final : public SoundPlayback {
public:
    bool isPlaying(const std::string&) override { return false; }
    bool start(const std::string& name, const std::string&) override
    {
        started.push_back(name);
        return true;
    }
    std::vector<std::string> started;
};

class SoundPanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        // gtk_init ends the whole process when it can't open a display, so this check has to come
        // first.
        if (!g_getenv("DISPLAY"))
            GTEST_SKIP() << "needs the virtual display of the test session";
        gtk_init();
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
        char pattern[] = "/tmp/px-chooser-XXXXXX";
        m_root = mkdtemp(pattern);
        m_system = m_root + "/system";
        m_user = m_root + "/user";
        // Of these five only X.aiff and Y.WAV are expected in the list: .aif, .mp3 and .txt are
        // left out, and the extension's case does not matter.
        for (auto* file : { "system/X.aiff", "system/A.aif", "system/B.mp3", "user/Y.WAV", "user/notes.txt" }) {
            fs::create_directories(fs::path(m_root + "/" + file).parent_path());
            std::ofstream(m_root + "/" + file) << "x";
        }
        // A folder named like a sound, which must not be listed.
        fs::create_directories(m_system + "/Folder.wav");
        m_chooser = std::make_unique<PXSoundSelection>(m_panels, m_user, m_system, &m_playback);
    }
    void TearDown() override
    {
        m_chooser.reset();
        // TearDown also runs after a skipped SetUp, when m_root is still empty.
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    // Needs an open panel. Rows count from 0; an index past the end gives a null row, which clears
    // the selection.
    void selectRow(int index)
    {
        GtkSoundPanel* panel = m_panels.lastPanel();
        gtk_list_box_select_row(panel->list(), gtk_list_box_get_row_at_index(panel->list(), index));
    }

    std::string m_root, m_system, m_user;
    GtkSoundPanel::Factory m_panels;
    RecordingPlayback m_playback;
    std::unique_ptr<PXSoundSelection> m_chooser;
    std::vector<std::string> m_answers;
    // A null answer is recorded as "(null)", which keeps it apart from an empty name.
    std::function<void(const std::string*)> m_record
        = [this](const std::string* name) { m_answers.push_back(name ? *name : "(null)"); };
};

TEST_F(SoundPanelTest, ListsTheSoundFilesOfTheTwoFoldersAndChoosesOne)
{
    std::string current = "Old";
    m_chooser->getUserSelectedSound(&current, "Pick a sound", m_record);
    GtkSoundPanel* panel = m_panels.lastPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(panel->window())));
    EXPECT_FALSE(gtk_window_get_modal(panel->window()));
    EXPECT_FALSE(gtk_window_get_transient_for(panel->window()));
    EXPECT_THAT(panel->paths(), ElementsAre(m_system + "/X.aiff", m_user + "/Y.WAV"));
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(panel->chooseButton())));

    // Row 1 is Y.WAV, played and answered as "Y", without folder or extension.
    selectRow(1);
    EXPECT_THAT(m_playback.started, ElementsAre("Y"));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(panel->chooseButton())));
    g_signal_emit_by_name(panel->chooseButton(), "clicked");
    EXPECT_THAT(m_answers, ElementsAre("Y"));
    EXPECT_FALSE(m_chooser->isOpen());
    EXPECT_FALSE(m_panels.lastPanel());
}

TEST_F(SoundPanelTest, CancelAndClosingTheWindowHandBackTheCurrentSound)
{
    std::string current = "Old";
    m_chooser->getUserSelectedSound(&current, "Pick", m_record);
    // With X selected, cancelling must still answer "Old".
    selectRow(0);
    g_signal_emit_by_name(m_panels.lastPanel()->cancelButton(), "clicked");

    m_chooser->getUserSelectedSound(nullptr, "Pick", m_record);
    // The signal returns a gboolean, so the emission needs a place to put it.
    gboolean handled = FALSE;
    g_signal_emit_by_name(m_panels.lastPanel()->window(), "close-request", &handled);
    EXPECT_THAT(m_answers, ElementsAre("Old", "(null)"));
    EXPECT_FALSE(m_chooser->isOpen());
}

TEST_F(SoundPanelTest, ASecondRequestReplacesTheOpenWindow)
{
    m_chooser->getUserSelectedSound(nullptr, "first", m_record);
    GtkWindow* first = m_panels.lastPanel()->window();
    GtkWindow* watched = first;
    // GLib sets watched to null once the window is gone.
    g_object_add_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
    m_chooser->getUserSelectedSound(nullptr, "second", m_record);
    // Runs what is already queued, without blocking, so that a deferred release of the first
    // window can finish.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(watched);
    // A window still alive would later write to this local variable.
    if (watched)
        g_object_remove_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
    EXPECT_TRUE(m_chooser->isOpen());
    selectRow(0);
    g_signal_emit_by_name(m_panels.lastPanel()->chooseButton(), "clicked");
    // Both requests share m_record, so a single entry shows that the replaced one gave no answer.
    EXPECT_THAT(m_answers, ElementsAre("X"));
}

} // namespace
