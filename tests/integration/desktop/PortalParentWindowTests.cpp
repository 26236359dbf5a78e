// How a portal's dialog names the host window as its parent, on a real X server and on a real
// Wayland compositor (headless mutter), with a GTK window of the test's own.
#include "desktop/PortalParentWindow.h"

#include "MainLoopTesting.h"
#include "TestSession.h"

#include <gdk/wayland/gdkwayland.h>
#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr const char* s_title = "Portal parent test";

class ParentWindow : public testing::Test {
protected:
    // GTK on the session's display server, one backend only; a shown window of ours.
    void openWindowOn(DisplayServer server)
    {
        session = std::make_unique<TestSession>(server);
        const bool wayland = isWayland(server);
        const char* backend = wayland ? "wayland" : "x11";
        const std::string display = wayland ? session->waylandSocket() : session->display();
        // A critical from GTK (an export it does not hold, one asked twice) fails the case.
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
        gdk_set_allowed_backends(backend);
        g_setenv(wayland ? "WAYLAND_DISPLAY" : "DISPLAY", display.c_str(), TRUE);
        ASSERT_TRUE(gtk_init_check()) << "no " << backend << " display at " << display;
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_title(window, s_title);
        gtk_window_set_default_size(window, 200, 100);
        gtk_window_present(window);
        ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    }
    // The toolkit leaves the display before its server ends: GTK ends a process whose X server
    // went away under it.
    void TearDown() override
    {
        if (window)
            gtk_window_destroy(window);
        if (GdkDisplay* display = gdk_display_get_default())
            gdk_display_close(display);
        session.reset();
    }

    // What identify() gives, once it has come.
    std::optional<std::string> identify(std::unique_ptr<PortalParentWindow::Use>& use)
    {
        auto identifier = std::make_shared<std::optional<std::string>>();
        use = parent.identify(window, [identifier](const std::string& given) { *identifier = given; });
        EXPECT_TRUE(runMainLoopUntil([&] { return identifier->has_value(); })) << "no identifier came";
        return *identifier;
    }

    std::unique_ptr<TestSession> session;
    GtkWindow* window { nullptr };
    PortalParentWindow parent;
};

// On X the identifier is the window's id, at once: another X client finds our window by it.
TEST_F(ParentWindow, OnXItIsTheWindowsIdInHex)
{
    ASSERT_NO_FATAL_FAILURE(openWindowOn(DisplayServer::Xvfb));
    std::optional<std::string> identifier;
    auto use = parent.identify(window, [&](const std::string& given) { identifier = given; });
    ASSERT_TRUE(identifier) << "not at once";
    ASSERT_EQ(identifier->rfind("x11:", 0), 0u) << *identifier;
    std::string hex = identifier->substr(4);
    ASSERT_FALSE(hex.empty());
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << *identifier;
    std::string name;
    ASSERT_EQ(session->run({ "xdotool", "getwindowname", std::to_string(std::stoul(hex, nullptr, 16)) }, &name), 0);
    EXPECT_EQ(name, std::string(s_title) + "\n");

    std::optional<std::string> none;
    auto noUse = parent.identify(nullptr, [&](const std::string& given) { none = given; });
    EXPECT_EQ(none, "") << "without a window the dialog has no parent";
}

// On Wayland the window is exported while dialogs use it: dialogs open together share the one
// export GTK allows, and once the last has gone the next dialog gets a new export.
TEST_F(ParentWindow, OnWaylandItIsAnExportHeldWhileDialogsUseIt)
{
    ASSERT_NO_FATAL_FAILURE(openWindowOn(DisplayServer::Mutter));

    std::unique_ptr<PortalParentWindow::Use> first;
    std::unique_ptr<PortalParentWindow::Use> second;
    auto firstIdentifier = identify(first);
    ASSERT_TRUE(firstIdentifier);
    ASSERT_EQ(firstIdentifier->rfind("wayland:", 0), 0u) << *firstIdentifier;
    EXPECT_GT(firstIdentifier->size(), strlen("wayland:"));
    EXPECT_EQ(identify(second), firstIdentifier) << "a second dialog shares the export";

    first.reset();
    std::unique_ptr<PortalParentWindow::Use> third;
    EXPECT_EQ(identify(third), firstIdentifier) << "still exported while one dialog uses it";

    second.reset();
    third.reset();
    std::unique_ptr<PortalParentWindow::Use> fourth;
    auto fourthIdentifier = identify(fourth);
    ASSERT_TRUE(fourthIdentifier);
    EXPECT_EQ(fourthIdentifier->rfind("wayland:", 0), 0u) << *fourthIdentifier;
    EXPECT_NE(fourthIdentifier, firstIdentifier) << "the first export was ended; this is a new one";
}

// A dialog that ends before the compositor has answered gets nothing, and the export still
// ends once the answer is in.
TEST_F(ParentWindow, OnWaylandADialogThatEndsBeforeTheAnswerGetsNothing)
{
    ASSERT_NO_FATAL_FAILURE(openWindowOn(DisplayServer::Mutter));
    bool called = false;
    auto use = parent.identify(window, [&](const std::string&) { called = true; });
    EXPECT_FALSE(called) << "a Wayland export is answered later";
    use.reset();
    // A round trip to the compositor: its answer to the export has come and been handled.
    wl_display_roundtrip(gdk_wayland_display_get_wl_display(gdk_display_get_default()));
    EXPECT_FALSE(called);

    std::unique_ptr<PortalParentWindow::Use> next;
    auto identifier = identify(next);
    ASSERT_TRUE(identifier);
    EXPECT_EQ(identifier->rfind("wayland:", 0), 0u) << *identifier;
}

} // namespace
