// A window under another process's modal dialog takes no clicks or keys, on a real X server with
// real input (xdotool), and takes them again once the dialog has gone.
#include "desktop/ModalInputShield.h"

#include "MainLoopTesting.h"
#include "TestSession.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr const char* s_title = "Shielded window";

class ModalInputShieldOnX : public testing::Test {
protected:
    void SetUp() override
    {
        gdk_set_allowed_backends("x11");
        g_setenv("DISPLAY", session.display().c_str(), TRUE);
        ASSERT_TRUE(gtk_init_check());
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_title(window, s_title);
        gtk_window_set_default_size(window, 300, 200);
        GtkGesture* click = gtk_gesture_click_new();
        g_signal_connect(click, "pressed",
            G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) { ++*static_cast<int*>(data); }),
            &clicks);
        gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(click));
        GtkEventController* keys = gtk_event_controller_key_new();
        g_signal_connect(keys, "key-pressed",
            G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer data) -> gboolean {
                ++*static_cast<int*>(data);
                return TRUE;
            }),
            &keyPresses);
        gtk_widget_add_controller(GTK_WIDGET(window), keys);
        gtk_window_present(window);
        ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
        std::string found;
        ASSERT_TRUE(runMainLoopUntil([&] {
            session.run({ "xdotool", "search", "--onlyvisible", "--name", std::string("^") + s_title + "$" }, &found);
            return !found.empty();
        }));
        xid = found.substr(0, found.find('\n'));
    }
    // The toolkit leaves the display before the session's X server ends.
    void TearDown() override
    {
        if (window)
            gtk_window_destroy(window);
        if (GdkDisplay* display = gdk_display_get_default())
            gdk_display_close(display);
    }

    // A click in the window and a key pressed in it, handled (or dropped) before this returns.
    // xdotool's last query is answered only after the server has taken its input, and ours
    // only after the events that input made for us.
    void clickAndType()
    {
        ASSERT_EQ(session.run({ "xdotool", "windowfocus", "--sync", xid, "mousemove", "--window", xid, "40", "40",
                      "click", "1", "key", "a", "getmouselocation" }),
            0);
        for (int round = 0; round < 2; ++round) {
            gdk_display_sync(gdk_display_get_default());
            while (g_main_context_pending(nullptr))
                g_main_context_iteration(nullptr, FALSE);
        }
    }

    TestSession session;
    GtkWindow* window { nullptr };
    std::string xid;
    int clicks { 0 };
    int keyPresses { 0 };
};

TEST_F(ModalInputShieldOnX, NoClickOrKeyReachesTheWindowWhileItLives)
{
    ASSERT_NO_FATAL_FAILURE(clickAndType());
    ASSERT_TRUE(runMainLoopUntil([&] { return clicks == 1 && keyPresses == 1; }))
        << clicks << " clicks, " << keyPresses << " keys: the window must take input unshielded";

    auto shield = std::make_unique<ModalInputShield>(window);
    ASSERT_NO_FATAL_FAILURE(clickAndType());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(keyPresses, 1);

    shield.reset();
    ASSERT_NO_FATAL_FAILURE(clickAndType());
    EXPECT_TRUE(runMainLoopUntil([&] { return clicks == 2 && keyPresses == 2; }))
        << clicks << " clicks, " << keyPresses << " keys after the shield went";
}

// A shield that outlives its window does nothing when it goes.
TEST_F(ModalInputShieldOnX, AShieldMayOutliveItsWindow)
{
    auto shield = std::make_unique<ModalInputShield>(window);
    gtk_window_destroy(std::exchange(window, nullptr));
    ASSERT_TRUE(runMainLoopUntil([] { return !g_main_context_pending(nullptr); }));
    shield.reset();
    ModalInputShield none(nullptr);
}

} // namespace
