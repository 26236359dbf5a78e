// What the page uses of the desktop, in the real host on each display server: on a virtual X
// display, and as a Wayland client of a headless mutter whose input comes through the
// compositor's own remote-desktop interface (and, for a subset, of a headless KWin whose input
// comes through its fake-input protocol). One body per case, the display server its parameter;
// the file dialogs' cases also run with the real desktop portal in the session.
#include "DesktopInput.h"
#include "HostProcess.h"
#include "TestSession.h"
#include "Waiting.h"

#include <cstdlib>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr const char* s_title = "Plivox Desktop";

class EachDisplayServer : public testing::TestWithParam<DisplayServer> {
protected:
    void SetUp() override { ASSERT_TRUE(input.ready()) << input.failure(); }

    std::string bundle(const char* pages) const { return session.makeBundle(pages); }

    // The text the session's clipboard holds, read as another program reads it.
    std::string clipboard() const
    {
        std::string text;
        // On KWin a reader can wait for ever on a selection nobody serves: bounded.
        if (isWayland(session.displayServer()))
            session.run({ "timeout", "5", "wl-paste", "--no-newline" }, &text);
        else
            session.run({ "xclip", "-o", "-selection", "clipboard" }, &text);
        return text;
    }

    TestSession session { GetParam() };
    DesktopInput input { session };
};

// The cases that also run on a headless KWin, whose input comes through its fake-input protocol:
// the window and the bridge, the clipboard, keys in the script panels and the close handshake.
// The others pass there too but cost too long for every run: PX_E2E_ALL_ON_KWIN=1 in the
// environment adds them all on KWin when the program runs (ctest lists only the subset).
class EachDisplayServerAndKWin : public EachDisplayServer { };

std::vector<DisplayServer> kwinWhenAskedForAll()
{
    const char* asked = getenv("PX_E2E_ALL_ON_KWIN");
    return asked && *asked == '1' ? std::vector<DisplayServer> { DisplayServer::KWin } : std::vector<DisplayServer> {};
}

// The launcher entry updates broadcast on the session's bus, as a dock listening there sees them.
class LauncherEntryListener {
public:
    struct Update {
        std::string application;
        gint64 count;
        bool countVisible;
    };

    explicit LauncherEntryListener(const TestSession& session)
        : m_context(g_main_context_new())
    {
        g_main_context_push_thread_default(m_context);
        m_bus = g_dbus_connection_new_for_address_sync(session.busAddress().c_str(),
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (m_bus)
            m_subscription = g_dbus_connection_signal_subscribe(m_bus, nullptr, "com.canonical.Unity.LauncherEntry",
                "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, received, this, nullptr);
        g_main_context_pop_thread_default(m_context);
    }
    ~LauncherEntryListener()
    {
        if (m_bus) {
            g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
            g_object_unref(m_bus);
        }
        while (g_main_context_iteration(m_context, FALSE)) { }
        g_main_context_unref(m_context);
    }
    LauncherEntryListener(const LauncherEntryListener&) = delete;
    LauncherEntryListener& operator=(const LauncherEntryListener&) = delete;

    bool connected() const { return m_bus; }

    // The updates received so far.
    const std::vector<Update>& updates()
    {
        while (g_main_context_iteration(m_context, FALSE)) { }
        return m_updates;
    }

private:
    static void received(
        GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<LauncherEntryListener*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})")))
            return;
        const char* application = nullptr;
        GVariant* properties = nullptr;
        g_variant_get(parameters, "(&s@a{sv})", &application, &properties);
        Update update { application, -1, false };
        gboolean visible = FALSE;
        g_variant_lookup(properties, "count", "x", &update.count);
        if (g_variant_lookup(properties, "count-visible", "b", &visible))
            update.countVisible = visible;
        g_variant_unref(properties);
        self->m_updates.push_back(std::move(update));
    }

    GMainContext* m_context;
    GDBusConnection* m_bus { nullptr };
    guint m_subscription { 0 };
    std::vector<Update> m_updates;
};

std::string logFileOf(const TestSession& session)
{
    return session.home() + "/Plivox Desktop.log";
}

TEST_P(EachDisplayServerAndKWin, TheWindowShowsThePageAndTheBridgeAnswers)
{
    HostProcess host(session, { .resources = bundle("tests/e2e/app/pages/each-display-server") });
    auto ready = host.waitForLine("E2E ready: ", 30s);
    ASSERT_TRUE(ready);
    EXPECT_NE(ready->find("Plivox Desktop 1.0.0"), std::string::npos) << *ready;
    EXPECT_TRUE(host.waitForLine("E2E shown: true", 20s)) << "the display server never showed the window";
}

TEST_P(EachDisplayServerAndKWin, AClickInThePageCopiesItsTextToTheClipboard)
{
    HostProcess host(session, { .resources = bundle("tests/e2e/app/pages/each-display-server") });
    ASSERT_TRUE(host.waitForLine("E2E shown: true", 30s));
    // The window takes clicks once the display server has placed it, some frames after the first.
    ASSERT_TRUE(waitFor(
        [&] {
            input.clickAt(640, 400);
            return bool(host.waitForLine("E2E copied from a click: true", 1s));
        },
        20s))
        << "the click did not reach the page";
    EXPECT_TRUE(waitFor([&] { return clipboard() == "from a click \u2713"; }, 10s)) << clipboard();
}

// Wayland gives the clipboard to the client with the keyboard focus; a copy from a timer, with
// no input event of its own, still reaches the clipboard while the window keeps the focus.
TEST_P(EachDisplayServer, ACopyFromATimerReachesTheClipboardWhileTheWindowHasTheFocus)
{
    std::string pages = bundle("tests/e2e/app/pages/each-display-server");
    std::ofstream(pages + "/HTML/config.js") << "E2E_COPY_LATER = 1500;\n";
    HostProcess host(session, { .resources = pages });
    ASSERT_TRUE(host.waitForLine("E2E shown: true", 30s));
    ASSERT_TRUE(waitFor(
        [&] {
            input.clickAt(640, 400);
            return bool(host.waitForLine("E2E copied from a timer: true", 2s));
        },
        20s))
        << "the click did not reach the page";
    EXPECT_TRUE(waitFor([&] { return clipboard() == "from a timer"; }, 10s)) << clipboard();
}

// X gives the clipboard to any client; Wayland only to the one with the keyboard focus, and the
// host says so instead of believing it copied.
TEST_P(EachDisplayServer, ACopyFromATimerAfterTheFocusWentToAnotherProgram)
{
    std::string pages = bundle("tests/e2e/app/pages/each-display-server");
    std::ofstream(pages + "/HTML/config.js") << "E2E_COPY_AFTER_THE_FOCUS_LEFT = true;\n";
    HostProcess host(session, { .resources = pages });
    ASSERT_TRUE(host.waitForLine("E2E shown: true", 30s));
    ASSERT_TRUE(waitFor(
        [&] {
            input.focus(s_title);
            return bool(host.waitForLine("E2E focused: true", 1s));
        },
        20s))
        << "the window did not take the focus";
    ASSERT_FALSE(input.openOtherApplicationWindow().empty());
    ASSERT_TRUE(host.waitForLine("E2E focus left: true", 20s)) << "the other window did not take the focus";
    ASSERT_TRUE(host.waitForLine("E2E copied after the focus left: true", 10s));
    if (GetParam() == DisplayServer::Xvfb) {
        EXPECT_TRUE(waitFor([&] { return clipboard() == "after the focus left"; }, 10s)) << clipboard();
        EXPECT_TRUE(host.linesContaining("not copied").empty());
    } else {
        EXPECT_TRUE(host.waitForLine("Text not copied: Wayland", 10s)) << "the refusal must be logged";
        EXPECT_NE(clipboard(), "after the focus left");
    }
}

TEST_P(EachDisplayServer, TheHostIsFrontmostOnlyWhileItsWindowHasTheFocus)
{
    HostProcess host(session, { .resources = bundle("tests/e2e/app/pages/each-display-server") });
    ASSERT_TRUE(host.waitForLine("E2E shown: true", 30s));
    ASSERT_TRUE(waitFor(
        [&] {
            input.focus(s_title);
            return bool(host.waitForLine("E2E frontmost with the focus: true", 1s));
        },
        20s))
        << testing::PrintToString(host.linesContaining("E2E"));
    ASSERT_FALSE(input.openOtherApplicationWindow().empty());
    auto after = host.waitForLine("E2E frontmost after the focus left: ", 20s);
    ASSERT_TRUE(after) << "the other window did not take the focus";
    EXPECT_NE(after->find("after the focus left: false"), std::string::npos) << *after;
}

TEST_P(EachDisplayServerAndKWin, TheCloseButtonAsksTheReadyPageAndQuitsOnceItConfirms)
{
    HostProcess host(session, { .resources = bundle("tests/e2e/app/pages/each-display-server") });
    ASSERT_TRUE(host.waitForLine("E2E shown: true", 30s));
    ASSERT_TRUE(input.requestClose(s_title));
    ASSERT_TRUE(host.waitForLine("E2E shutdown: true", 15s)) << "the page was not asked";
    EXPECT_EQ(host.waitForExit(20s), 0);
    EXPECT_EQ(host.linesContaining("E2E confirming").size(), 1u);
    EXPECT_NE(readFile(logFileOf(session)).find("Log shutting down."), std::string::npos);
}

TEST_P(EachDisplayServer, ASecondLaunchHandsOverToTheRunningHost)
{
    HostProcess first(session, { .resources = bundle("tests/e2e/app/pages/each-display-server") });
    ASSERT_TRUE(first.waitForLine("E2E shown: true", 30s));
    HostProcess second(session, {});
    EXPECT_EQ(second.waitForExit(20s), 0) << "the second launch should hand over and end";
    EXPECT_TRUE(first.isRunning());
    EXPECT_EQ(first.linesContaining("Plivox Desktop launched.").size(), 1u);
    EXPECT_EQ(first.linesContaining("E2E ready").size(), 1u) << "the page must not load again";
}

// The running host presents its window for the second launch: it takes the focus back from the
// program that had it. On mutter GTK asks for the activation itself (the second launch carries
// no token here), and mutter grants it only to a window the user has used: the click first.
TEST_P(EachDisplayServer, ASecondLaunchBringsTheWindowBackToTheFront)
{
    HostProcess first(session, { .resources = bundle("tests/e2e/app/pages/each-display-server") });
    ASSERT_TRUE(first.waitForLine("E2E shown: true", 30s));
    ASSERT_TRUE(waitFor(
        [&] {
            input.clickAt(640, 400);
            return bool(first.waitForLine("E2E copied from a click: true", 1s));
        },
        20s))
        << "the click did not reach the page";
    ASSERT_TRUE(first.waitForLine("E2E frontmost with the focus: true", 10s));
    ASSERT_FALSE(input.openOtherApplicationWindow().empty());
    ASSERT_TRUE(first.waitForLine("E2E frontmost after the focus left: false", 20s));
    const size_t frontmostBefore = first.linesContaining("E2E frontmost with the focus: true").size();

    HostProcess second(session, {});
    ASSERT_EQ(second.waitForExit(20s), 0);
    EXPECT_TRUE(waitFor(
        [&] { return first.linesContaining("E2E frontmost with the focus: true").size() > frontmostBefore; }, 10s))
        << testing::PrintToString(first.linesContaining("E2E"));
}

// A Wayland launcher hands the program it starts an activation token in XDG_ACTIVATION_TOKEN.
// The second launch forwards it to the running host, which activates its window with that token
// (seen in the host's own Wayland protocol trace), not with one of its own making.
TEST(OnMutter, ASecondLaunchsActivationTokenPresentsTheWindow)
{
    TestSession session { DisplayServer::Mutter };
    HostProcess first(session,
        { .resources = session.makeBundle("tests/e2e/app/pages/each-display-server"),
            .environment = { "WAYLAND_DEBUG=client" } });
    ASSERT_TRUE(first.waitForLine("E2E shown: true", 30s));

    HostProcess second(session, { .environment = { "XDG_ACTIVATION_TOKEN=e2e-launcher-token-4711" } });
    ASSERT_EQ(second.waitForExit(20s), 0);
    EXPECT_TRUE(first.waitForLine(".activate(\"e2e-launcher-token-4711\"", 10s))
        << testing::PrintToString(first.linesContaining("xdg_activation_v1"));
}

TEST_P(EachDisplayServerAndKWin, ScriptPanelsAnswerWithTheChosenKey)
{
    HostProcess host(session, { .resources = bundle("tests/e2e/app/pages/shell-panels") });
    ASSERT_TRUE(host.waitForLine("E2E asking: true", 30s));
    struct Step {
        const char* keys;
        const char* answer;
    };
    const Step steps[] = {
        { "Return", "E2E first confirm: true" },
        { "Escape", "E2E second confirm: false" },
        { "Return", "E2E alert closed: true" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.answer);
        // The panel takes the keys once it is up; until then they go to the page, which ignores them.
        EXPECT_TRUE(waitFor(
            [&] {
                input.pressKeys(s_title, step.keys);
                return bool(host.waitForLine(step.answer, 1s));
            },
            20s))
            << testing::PrintToString(host.linesContaining("E2E"));
    }
}

TEST_P(EachDisplayServer, CtrlShiftLShowsTheLogWindow)
{
    HostProcess host(session, { .resources = bundle("tests/e2e/app/pages/each-display-server") });
    ASSERT_TRUE(host.waitForLine("E2E shown: true", 30s));
    // On mutter the keys go to the focused window: a click gives it the focus first.
    input.clickAt(640, 400);
    EXPECT_TRUE(waitFor(
        [&] {
            input.pressKeys(s_title, "ctrl+shift+l");
            return bool(host.waitForLine("Log window shown.", 3s));
        },
        20s))
        << "the log window did not come up";
    EXPECT_EQ(host.linesContaining("Log window shown.").size(), 1u);
}

TEST_P(EachDisplayServer, TheBadgeLabelReachesTheLauncherOnTheSessionBus)
{
    LauncherEntryListener launcher(session);
    ASSERT_TRUE(launcher.connected());
    std::string pages = bundle("tests/e2e/app/pages/each-display-server");
    std::ofstream(pages + "/HTML/config.js") << "E2E_BADGE = \"7\";\n";
    HostProcess host(session, { .resources = pages });
    ASSERT_TRUE(host.waitForLine("E2E badge set: ", 30s));
    ASSERT_TRUE(waitFor([&] { return !launcher.updates().empty(); }, 10s)) << "no launcher update on the bus";
    const auto& update = launcher.updates().front();
    EXPECT_EQ(update.application, "application://com.plivox.desktop.desktop");
    EXPECT_EQ(update.count, 7);
    EXPECT_TRUE(update.countVisible);
}

// Which chooser a case's file dialogs should come from: GTK's own (no desktop portal in the
// session), or the real desktop portal's, started in the case's session with GTK's backend.
enum class Chooser { Gtk, Portal };

struct DialogCase {
    DisplayServer server;
    Chooser chooser;
};

std::string nameOf(const DialogCase& c)
{
    return nameOf(c.server) + (c.chooser == Chooser::Portal ? "WithThePortal" : "WithGtksChooser");
}

void PrintTo(const DialogCase& c, std::ostream* out)
{
    *out << nameOf(c);
}

// The open and save dialogs, on each display server, with and without the desktop portal.
class FileDialogOnEachDisplayServer : public testing::TestWithParam<DialogCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(input.ready()) << input.failure();
        if (GetParam().chooser == Chooser::Portal) {
            portalBackend = session.startDesktopPortal();
            ASSERT_GT(portalBackend, 0) << "the desktop portal did not start";
        }
    }

    // The dialog titled so came from the chooser the case is about: the host says which it
    // used, and on X the dialog's window belongs to the portal's backend, not to the host.
    void expectTheDialogFromTheCasesChooser(HostProcess& host, const std::string& title)
    {
        const std::string line = "File dialog \"" + title + "\": ";
        auto used = host.waitForLine(line, 10s);
        ASSERT_TRUE(used) << "the host did not say which chooser it used";
        if (GetParam().chooser == Chooser::Gtk) {
            EXPECT_NE(used->find("GTK's chooser"), std::string::npos) << *used;
            return;
        }
        EXPECT_NE(used->find("the desktop portal's chooser"), std::string::npos) << *used;
        if (GetParam().server != DisplayServer::Xvfb)
            return;
        std::string owner;
        EXPECT_TRUE(waitFor(
            [&] {
                std::string windows;
                session.run({ "xdotool", "search", "--name", "^" + title + "$" }, &windows);
                std::string window = windows.substr(0, windows.find('\n'));
                return !window.empty() && session.run({ "xdotool", "getwindowpid", window }, &owner) == 0;
            },
            10s))
            << "no window titled " << title;
        EXPECT_EQ(atoi(owner.c_str()), portalBackend)
            << "the dialog is not the portal's (the host is " << host.pid() << ")";
    }

    TestSession session { GetParam().server };
    DesktopInput input { session };
    int portalBackend { -1 };
};

// Escape cancels the dialog, and the page gets the cancel answer.
TEST_P(FileDialogOnEachDisplayServer, TheOpenDialogComesUpAndEscapeGivesThePageTheCancelAnswer)
{
    std::string pages = session.makeBundle("tests/e2e/app/pages/each-display-server");
    std::ofstream(pages + "/HTML/config.js") << "E2E_OPEN_ON_CLICK = true;\n";
    HostProcess host(session, { .resources = pages });
    ASSERT_TRUE(host.waitForLine("E2E shown: true", 30s));
    ASSERT_TRUE(waitFor(
        [&] {
            input.clickAt(640, 400);
            return bool(host.waitForLine("E2E opening: true", 3s));
        },
        20s))
        << "the click did not reach the page";
    ASSERT_NO_FATAL_FAILURE(expectTheDialogFromTheCasesChooser(host, "Open File"));
    EXPECT_TRUE(waitFor(
        [&] {
            input.pressKeys("Open File", "Escape");
            return bool(host.waitForLine("E2E opened: ", 1s));
        },
        20s))
        << "the dialog did not take the keys";
    EXPECT_EQ(host.linesContaining(R"(E2E opened: ["",""])").size(), 1u)
        << testing::PrintToString(host.linesContaining("E2E"));
    EXPECT_EQ(host.linesContaining("E2E opening").size(), 1u) << "the clicks must not reach the page under the dialog";
}

TEST_P(FileDialogOnEachDisplayServer, TheSaveDialogWritesTheTextWhereThePathTypedIntoItSays)
{
    std::string pages = session.makeBundle("tests/e2e/app/pages/each-display-server");
    std::ofstream(pages + "/HTML/config.js") << "E2E_SAVE_ON_CLICK = true;\n";
    const std::string saved = session.root() + "/saved.txt";
    HostProcess host(session, { .resources = pages });
    ASSERT_TRUE(host.waitForLine("E2E shown: true", 30s));
    ASSERT_TRUE(waitFor(
        [&] {
            input.clickAt(640, 400);
            return bool(host.waitForLine("E2E saving: true", 3s));
        },
        20s))
        << "the click did not reach the page";
    ASSERT_NO_FATAL_FAILURE(expectTheDialogFromTheCasesChooser(host, "Save File"));
    // The page's window gives up the focus once the dialog holds it; only then do keys reach it.
    // Mutter focuses the dialog itself (a click there could land on one of its buttons).
    ASSERT_TRUE(waitFor(
        [&] {
            if (GetParam().server == DisplayServer::Xvfb)
                input.focus("Save File");
            return bool(host.waitForLine("E2E focus left: true", 1s));
        },
        20s))
        << "the dialog never took the focus";
    ASSERT_TRUE(input.pressKeys("Save File", "ctrl+a"));
    ASSERT_TRUE(input.typeText("Save File", saved));
    ASSERT_TRUE(input.pressKeys("Save File", "Return"));
    EXPECT_TRUE(waitFor([&] { return readFile(saved) == "saved on each display server\n"; }, 10s))
        << "nothing saved at " << saved;
}

INSTANTIATE_TEST_SUITE_P(OnXvfbAndMutter, EachDisplayServer,
    testing::Values(DisplayServer::Xvfb, DisplayServer::Mutter),
    [](const testing::TestParamInfo<DisplayServer>& info) { return nameOf(info.param); });

INSTANTIATE_TEST_SUITE_P(AllOnKWin, EachDisplayServer, testing::ValuesIn(kwinWhenAskedForAll()),
    [](const testing::TestParamInfo<DisplayServer>& info) { return nameOf(info.param); });

INSTANTIATE_TEST_SUITE_P(OnXvfbAndMutter, FileDialogOnEachDisplayServer,
    testing::Values(DialogCase { DisplayServer::Xvfb, Chooser::Gtk },
        DialogCase { DisplayServer::Xvfb, Chooser::Portal }, DialogCase { DisplayServer::Mutter, Chooser::Gtk },
        DialogCase { DisplayServer::Mutter, Chooser::Portal }),
    [](const testing::TestParamInfo<DialogCase>& info) { return nameOf(info.param); });

INSTANTIATE_TEST_SUITE_P(OnXvfbMutterAndKWin, EachDisplayServerAndKWin,
    testing::Values(DisplayServer::Xvfb, DisplayServer::Mutter, DisplayServer::KWin),
    [](const testing::TestParamInfo<DisplayServer>& info) { return nameOf(info.param); });

} // namespace
