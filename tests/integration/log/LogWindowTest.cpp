/*
 * Drives the real log window through GTK: a test logs lines, runs the main loop by hand and
 * compares what the view, the button label and the log file hold. The file is checked as soon as a
 * call returns, while the view is read after the main loop has run. Opening goes through Log,
 * which reaches the shared controller as its presenter; buttons are pressed by emitting their
 * signal. Log state and the controller are shared by the whole process, so the fixture resets the
 * log before and after a test and gives each one a folder of its own.
 */
#include "log/LogWindow.h"
#include "log/Log.h"
#include "log/LogData.h"
#include "log/LogTesting.h"
#include "log/LogWindowController.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sstream>
#include <thread>

namespace {

// Runs the main loop until the condition holds or five seconds pass.
bool waitUntil(const std::function<bool()>& condition)
{
    // The steady clock keeps the limit at five seconds even when the system time is changed
    // meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // FALSE keeps the iteration from blocking, so the deadline is still checked when no event
        // comes. The short sleep applies when nothing was dispatched, which avoids a busy loop.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lets whatever is already pending on the main loop run.
void drainMainLoop()
{
    // Runs for the full 100 milliseconds even when the loop is idle. Tests use it before they
    // check that something did not happen, since there is no condition to wait for.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until) {
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Gives a test a configured log with a temporary file and the shared controller as presenter. The
// window is not opened here: tests call openWindow() first, because window() dereferences a
// pointer that is null while no window exists.
class LogWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!g_getenv("DISPLAY") || !*g_getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        // GTK is initialised once for a process, so the result is kept in a static and checked
        // again by later tests.
        static bool s_initialized = gtk_init_check();
        ASSERT_TRUE(s_initialized);
        // install() is called for its effect; the comma expression gives the static a value, so
        // the call happens once however many tests run.
        static bool s_installed = (LogWindowController::install(), true);
        (void)s_installed;

        // Drops what an earlier test left behind before the new path is configured below.
        resetLogForTesting();
        char* folder = g_dir_make_tmp("plivox-logwindow-XXXXXX", nullptr);
        ASSERT_NE(folder, nullptr);
        m_folder = folder;
        g_free(folder);
        m_logPath = m_folder + "/Plivox Desktop.log";
        Log::configure({ { "plivox-desktop" }, "/opt/plivox", "1.0", "plivox-test", m_logPath });
        // Swallows console output, so the logged lines do not mix with the test report.
        setLogConsoleWriterForTesting([](const std::string&) {});
        Log::setWindowPresenter(&controller());
    }

    void TearDown() override
    {
        // TearDown also runs after SetUp skipped for want of a display. The folder name is still
        // empty then, and there is nothing to undo.
        if (m_folder.empty())
            return;
        // The window goes before the log is reset and the file removed. The folder comes last
        // because g_rmdir removes only an empty one.
        controller().showWindow(false);
        resetLogForTesting();
        g_remove(m_logPath.c_str());
        g_rmdir(m_folder.c_str());
    }

    static LogWindowController& controller() { return LogWindowController::shared(); }
    static LogWindow& window() { return *controller().window(); }
    static std::string viewText() { return window().text(); }
    static std::string buttonLabel() { return gtk_button_get_label(window().pauseGoButton()); }

    // Emitting the signal runs the button's handlers before this returns, so a test may check
    // their direct effects on the next line. A missing button ends this helper, not the test that
    // called it.
    static void click(const char* name)
    {
        GtkWidget* button = findWidget(GTK_WIDGET(window().window()), name);
        ASSERT_NE(button, nullptr) << name;
        g_signal_emit_by_name(button, "clicked");
    }

    // Depth-first search by widget name, the root included. It returns the first match, or null
    // when the tree has none.
    static GtkWidget* findWidget(GtkWidget* root, const char* name)
    {
        if (!g_strcmp0(gtk_widget_get_name(root), name))
            return root;
        for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
            if (GtkWidget* found = findWidget(child, name))
                return found;
        }
        return nullptr;
    }

    // Reads the file afresh at each call, with line ends untouched. A file that cannot be opened
    // gives an empty string.
    std::string fileContents() const
    {
        std::ifstream file(m_logPath, std::ios::binary);
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }

    // Opens through Log and not through the controller, so the presenter set in SetUp is exercised
    // as well.
    void openWindow()
    {
        Log::showWindow(true);
        ASSERT_NE(controller().window(), nullptr);
        ASSERT_TRUE(Log::isDebugLogWindowActive());
    }

    std::string m_folder;
    std::string m_logPath;
};

TEST_F(LogWindowTest, OpensEmptyAndShowsTheNextLine)
{
    Log::msg("before the window");
    openWindow();
    // Gives a line logged before the opening the chance to turn up, so the empty view below means
    // something.
    drainMainLoop();
    EXPECT_EQ(viewText(), "");
    EXPECT_EQ(
        gtk_window_get_title(window().window()), "Log for process ID " + std::to_string(getpid()) + " (plivox-test)");
    for (const char* name : { "logTextView", "pauseGoButton", "clearButton", "copyAllButton" })
        EXPECT_NE(findWidget(GTK_WIDGET(window().window()), name), nullptr) << name;

    Log::msg("after opening");
    ASSERT_TRUE(waitUntil([] { return !viewText().empty(); }));
    std::string text = viewText();
    // Only the end of the line is compared; what stands before it is left open.
    EXPECT_TRUE(g_str_has_suffix(text.c_str(), " t:000: after opening\r\n")) << text;
    EXPECT_EQ(text.find("before the window"), std::string::npos);

    GtkTextBuffer* buffer = gtk_text_view_get_buffer(window().logTextView());
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    GtkTextTag* font = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "logFont");
    ASSERT_NE(font, nullptr);
    // The start iterator stands before the first character, so this shows that the inserted text
    // carries the tag, not just that the tag exists.
    EXPECT_TRUE(gtk_text_iter_has_tag(&start, font));
    PangoFontDescription* description = nullptr;
    // Reading the property yields a copy that belongs to the test, hence the free at the end.
    g_object_get(font, "font-desc", &description, nullptr);
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(pango_font_description_get_family(description), "Monospace");
    // Pango counts font sizes in units of 1/PANGO_SCALE point, so 11 points are stored as 11 *
    // 1024 = 11264.
    EXPECT_EQ(pango_font_description_get_size(description), 11 * PANGO_SCALE);
    pango_font_description_free(description);
}

TEST_F(LogWindowTest, PauseHoldsLinesAndGoWritesThem)
{
    openWindow();
    click("pauseGoButton");
    EXPECT_FALSE(Log::isRunning());
    EXPECT_EQ(buttonLabel(), "Go (0)");
    std::string before = fileContents();

    for (const char* text : { "held one", "held two", "held three" })
        Log::msg(text);
    // The label follows the held lines through the main loop, so the count is waited for.
    ASSERT_TRUE(waitUntil([] { return buttonLabel() == "Go (3)"; })) << buttonLabel();
    EXPECT_EQ(fileContents(), before);
    // The label has already counted three lines; the extra time shows that they do not reach the
    // view late.
    drainMainLoop();
    EXPECT_EQ(viewText(), "");

    click("pauseGoButton");
    EXPECT_EQ(buttonLabel(), "Pause");
    // The file is read with no main loop run in between: the held lines are written during the
    // click itself.
    std::string file = fileContents();
    size_t one = file.find("held one\r\n"), two = file.find("held two\r\n"), three = file.find("held three\r\n");
    // Checking the third position is enough. npos is the largest size_t, so if one < two < three
    // holds and three was found, the other two were found as well.
    ASSERT_NE(three, std::string::npos);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    ASSERT_TRUE(waitUntil([] { return viewText().find("held three") != std::string::npos; }));
    std::string view = viewText();
    EXPECT_LT(view.find("held one"), view.find("held two"));
    EXPECT_LT(view.find("held two"), view.find("held three"));
}

TEST_F(LogWindowTest, ClearWhilePausedDiscardsHeldLines)
{
    openWindow();
    Log::msg("shown before the pause");
    ASSERT_TRUE(waitUntil([] { return !viewText().empty(); }));
    click("pauseGoButton");
    Log::msg("never reaches the file");
    Log::msg("nor this one");
    // Both lines must be counted as held before Clear, or the test would not show that Clear
    // discards them.
    ASSERT_TRUE(waitUntil([] { return buttonLabel() == "Go (2)"; }));

    click("clearButton");
    EXPECT_EQ(viewText(), "");
    EXPECT_EQ(buttonLabel(), "Go (0)");
    EXPECT_FALSE(Log::isRunning()) << "Clear leaves the pause on";

    // Go would write held lines to the file, so their absence afterwards proves that they were
    // discarded and not just hidden from the count.
    click("pauseGoButton");
    drainMainLoop();
    EXPECT_EQ(fileContents().find("never reaches the file"), std::string::npos);
    EXPECT_EQ(fileContents().find("nor this one"), std::string::npos);
    EXPECT_EQ(viewText(), "");
}

// Turns the asynchronous clipboard read into a plain call by running the main loop until the
// callback has filled the result.
std::string readClipboard(GdkClipboard* clipboard)
{
    struct Result {
        bool done { false };
        std::string text;
    } result;
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* result = static_cast<Result*>(data);
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), res, nullptr);
            // A clipboard without text gives null. The marker keeps that apart from an empty text,
            // which the copy test expects after Clear.
            result->text = text ? text : "<nothing>";
            g_free(text);
            result->done = true;
        },
        &result);
    EXPECT_TRUE(waitUntil([&] { return result.done; })) << "clipboard read timed out";
    return result.text;
}

TEST_F(LogWindowTest, CopyAllPutsTheWholeTextOnTheClipboard)
{
    openWindow();
    GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(window().window()));
    // Known other content first, so a copy button that does nothing cannot pass.
    gdk_clipboard_set_text(clipboard, "something else");
    Log::msg("first line");
    Log::msg("second line");
    ASSERT_TRUE(waitUntil([] { return viewText().find("second line") != std::string::npos; }));

    click("copyAllButton");
    std::string copied = readClipboard(clipboard);
    EXPECT_EQ(copied, viewText());
    EXPECT_NE(copied.find("first line\r\n"), std::string::npos);

    click("clearButton");
    click("copyAllButton");
    EXPECT_EQ(readClipboard(clipboard), "");
}

TEST_F(LogWindowTest, LongLineStaysOnOneLine)
{
    openWindow();
    EXPECT_EQ(gtk_text_view_get_wrap_mode(window().logTextView()), GTK_WRAP_NONE);
    Log::msg("short");
    Log::msg(std::string(3000, 'x'));
    // Waits for the end of the long line, so both lines are complete in the buffer before anything
    // is measured.
    ASSERT_TRUE(waitUntil([] { return viewText().find("xxx\r\n") != std::string::npos; }));

    GtkTextView* view = window().logTextView();
    GtkAdjustment* horizontal = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view));
    // The layout is worked out while the main loop runs. An upper bound far beyond the page size
    // means the view scrolls sideways and does not fold the text.
    ASSERT_TRUE(waitUntil([&] {
        return gtk_adjustment_get_upper(horizontal) > gtk_adjustment_get_page_size(horizontal) + 1000;
    })) << "the view never grew wider than its page";

    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter shortLine, longLine;
    gtk_text_buffer_get_iter_at_line(buffer, &shortLine, 0);
    gtk_text_buffer_get_iter_at_line(buffer, &longLine, 1);
    int shortY, shortHeight, longY, longHeight;
    gtk_text_view_get_line_yrange(view, &shortLine, &shortY, &shortHeight);
    gtk_text_view_get_line_yrange(view, &longLine, &longY, &longHeight);
    EXPECT_GT(shortHeight, 0);
    // A wrapped line would take several rows and be taller than the short one.
    EXPECT_EQ(longHeight, shortHeight);
}

TEST_F(LogWindowTest, LineFromAnotherThreadArrives)
{
    openWindow();
    // The writer never waits for the main thread: it finishes while the main loop is not running.
    std::thread([] { Log::msg("from a worker thread"); }).join();
    EXPECT_NE(fileContents().find("from a worker thread"), std::string::npos);
    ASSERT_TRUE(waitUntil([] { return viewText().find("from a worker thread") != std::string::npos; }));
}

TEST_F(LogWindowTest, CloseControlHidesAndPauseOutlivesTheWindow)
{
    openWindow();
    GtkWindow* first = window().window();
    // GObject sets the pointer to null when the window is destroyed, which lets the test see that
    // below without touching freed memory.
    g_object_add_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer*>(&first));
    click("pauseGoButton");
    gtk_window_close(window().window());
    drainMainLoop();
    EXPECT_FALSE(Log::isDebugLogWindowActive());
    // The window object is still there after the close control, only hidden; window() would have
    // nothing to return otherwise.
    EXPECT_FALSE(window().isVisible());

    Log::msg("while closed");
    // With the window closed, a line is not queued for it.
    EXPECT_EQ(LogData::windowQueueSize(), 0u);

    // The argument is the opposite of the current state, so this call opens the window here.
    Log::showWindow(!Log::isDebugLogWindowActive());
    ASSERT_TRUE(Log::isDebugLogWindowActive());
    EXPECT_EQ(first, nullptr) << "the hidden window was replaced by a new one";
    EXPECT_FALSE(Log::isRunning());
    // The pause has carried over to the new window, but the line logged while closed is not in its
    // count.
    EXPECT_EQ(buttonLabel(), "Go (0)");
    drainMainLoop();
    EXPECT_EQ(viewText(), "");

    Log::showWindow(false);
    EXPECT_FALSE(Log::isDebugLogWindowActive());
    // Hiding through Log lets go of the window, unlike the close control, which left it in place.
    EXPECT_EQ(controller().window(), nullptr);
}

} // namespace
