// The application shell in the real host: the quit handshake with a page that takes its time
// (notifications withdrawn and the avatar cache cleared only once it confirms),
// quitting at once without a ready page, the script panels answered by keys, the context menu
// outside and inside debug mode, a relaunch that starts the same executable again, and
// whether the host counts as frontmost while one of its other windows has the focus.
#include "HostProcess.h"
#include "LoopbackPageServer.h"
#include "MockNotificationService.h"
#include "ProcessTree.h"
#include "TestSession.h"
#include "Waiting.h"
#include "X11Window.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include <X11/Xlib.h>

using namespace std::chrono_literals;

namespace {

std::string logFileOf(const TestSession& session)
{
    return session.home() + "/Plivox Desktop.log";
}

std::string lastLineOf(const std::string& text)
{
    std::string trimmed = text.substr(0, text.find_last_not_of("\r\n") + 1);
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

// The visible windows with this exact title, oldest first.
std::vector<std::string> windowsTitled(const TestSession& session, const std::string& title)
{
    std::string out;
    session.run({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }, &out);
    std::vector<std::string> ids;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids;
}

void pressIn(const TestSession& session, const std::string& window, const std::string& keys)
{
    session.run({ "xdotool", "windowfocus", "--sync", window });
    session.run({ "xdotool", "key", "--clearmodifiers", keys });
}

void clickIn(const TestSession& session, const std::string& window, int x, int y, const char* button)
{
    session.run({ "xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y) });
    session.run({ "xdotool", "click", button });
}

// Runs one of the application's actions (the menus' items) over the session bus.
int activate(const TestSession& session, const std::string& action)
{
    return session.run({ "gdbus", "call", "--session", "--dest", "com.plivox.desktop", "--object-path",
        "/com/plivox/desktop", "--method", "org.gtk.Actions.Activate", action, "[]", "{}" });
}

// A window of another program on the test display, for the focus to go to.
class OtherApplicationWindow {
public:
    static constexpr const char* title = "Another application";

    explicit OtherApplicationWindow(const std::string& display)
        : m_display(XOpenDisplay(display.c_str()))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
        XStoreName(m_display, m_window, title);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~OtherApplicationWindow()
    {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    OtherApplicationWindow(const OtherApplicationWindow&) = delete;
    OtherApplicationWindow& operator=(const OtherApplicationWindow&) = delete;

    std::string id() const { return std::to_string(m_window); }

private:
    Display* m_display;
    Window m_window { 0 };
};

} // namespace

TEST(Shell, SigtermWithAReadyPageWaitsForThePageThenWithdrawsAndEnds)
{
    TestSession session;
    MockNotificationService service(session.busAddress());
    HostProcess host(session, { .resources = session.makeBundle("tests/e2e/app/pages/shell-quit") });
    auto ready = host.waitForLine("E2E ready: ", 30s);
    ASSERT_TRUE(ready);
    EXPECT_NE(ready->find("Plivox Desktop 1.0.0"), std::string::npos) << *ready;
    ASSERT_TRUE(waitFor([&] { return !service.shown().empty(); }, 20s)) << "the chat was not shown";
    std::string avatars = session.root() + "/cache/com.plivox.desktop/avatars";
    ASSERT_TRUE(std::filesystem::exists(avatars + "/acct/staff-1.png")) << "the page's avatar was not cached";

    auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(host.pid(), SIGTERM), 0);
    ASSERT_TRUE(host.waitForLine("E2E shutdown: true", 10s));
    // A second request while the page works: the page is not asked again.
    ASSERT_EQ(kill(host.pid(), SIGINT), 0);
    ASSERT_TRUE(host.waitForLine("still waiting for the page", 10s));
    EXPECT_TRUE(host.isRunning()) << "the host must wait for the page";
    EXPECT_FALSE(service.shown().empty()) << "nothing is withdrawn before the page confirms";
    EXPECT_TRUE(std::filesystem::exists(avatars)) << "nothing is cleared before the page confirms";

    EXPECT_EQ(host.waitForExit(20s), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 1900ms) << "the page took 2 s";
    EXPECT_EQ(host.linesContaining("E2E shutdown").size(), 1u);
    EXPECT_EQ(host.linesContaining("E2E confirming").size(), 1u);
    EXPECT_TRUE(service.shown().empty()) << "the host's notifications are withdrawn";
    EXPECT_FALSE(std::filesystem::exists(avatars)) << "the avatar cache is cleared";

    std::string log = readFile(logFileOf(session));
    EXPECT_NE(log.find("waiting for the page to shut down"), std::string::npos) << "the log says why it waits";
    EXPECT_NE(lastLineOf(log).find("Log shutting down."), std::string::npos) << lastLineOf(log);
}

TEST(Shell, CtrlQWithoutAReadyPageQuitsAtOnce)
{
    TestSession session;
    HostProcess host(session, { .resources = session.makeBundle("tests/e2e/pages/not-ready/HTML") });
    ASSERT_TRUE(host.waitForLine("Page loaded"));
    auto windows = windowsTitled(session, "Plivox Desktop");
    ASSERT_FALSE(windows.empty());
    pressIn(session, windows.front(), "ctrl+q");
    EXPECT_EQ(host.waitForExit(15s), 0);
    EXPECT_NE(readFile(logFileOf(session)).find("Quitting now: the page is not ready."), std::string::npos);
}

// A quit always ends, also when the page that was ready goes away: a new load starts not ready,
// and a pending quit is decided again for the page that took its place.
TEST(Shell, AQuitEndsWhenThePageThatWasReadyGoesAway)
{
    struct Case {
        const char* mode;
        const char* what;
    };
    const Case cases[] = {
        { "navigate", "the page moved to another bundle page, which is not ready, before the quit" },
        { "navigate-on-shutdown", "the page asked to shut down moved away instead of confirming" },
        { "stay", "the web process of the page asked to shut down was killed before it confirmed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSession session;
        std::string bundle = session.makeBundle("tests/e2e/app/pages/shell-replaced");
        std::ofstream(bundle + "/HTML/config.js") << "var E2E_MODE = \"" << c.mode << "\";\n";
        HostProcess host(session, { .resources = bundle });
        ASSERT_TRUE(host.waitForLine("E2E ready: ", 30s));
        // Its load over: the shutdown command then travels on its own, not behind the page's last call.
        ASSERT_TRUE(host.waitForLine("Page loaded", 20s));
        if (std::string(c.mode) == "navigate") {
            ASSERT_TRUE(host.waitForLine("E2E loaded: \"second.html\"", 20s));
        }

        ASSERT_EQ(kill(host.pid(), SIGTERM), 0);
        if (std::string(c.mode) != "navigate") {
            ASSERT_TRUE(host.waitForLine("E2E shutdown: \"pxroot.html\"", 15s));
        }
        if (std::string(c.mode) == "stay") {
            std::vector<int> webProcesses;
            ASSERT_TRUE(waitFor(
                [&] { return !(webProcesses = descendantsNamed(host.pid(), "WebKitWebProces")).empty(); }, 10s));
            for (int pid : webProcesses)
                kill(pid, SIGKILL);
        }
        EXPECT_EQ(host.waitForExit(20s), 0) << "the host still waits for a page that cannot confirm";
        EXPECT_TRUE(host.linesContaining("E2E shutdown: \"second.html\"").empty())
            << "the page that took the place was asked, though it never said it was ready";
        EXPECT_NE(readFile(logFileOf(session)).find("Quitting now: the page is not ready."), std::string::npos);
    }
}

// A shutdown that throws before it confirms never will: the quit ends all the same, and the
// page's handler had the exception.
TEST(Shell, AQuitEndsWhenThePagesShutdownThrows)
{
    TestSession session;
    std::string bundle = session.makeBundle("tests/e2e/app/pages/shell-replaced");
    std::ofstream(bundle + "/HTML/config.js") << "var E2E_MODE = \"throw-on-shutdown\";\n";
    HostProcess host(session, { .resources = bundle });
    ASSERT_TRUE(host.waitForLine("E2E ready: ", 30s));
    ASSERT_TRUE(host.waitForLine("Page loaded", 20s));
    ASSERT_EQ(kill(host.pid(), SIGTERM), 0);
    ASSERT_TRUE(host.waitForLine("E2E shutdown: \"pxroot.html\"", 15s));
    EXPECT_EQ(host.waitForExit(20s), 0) << "the host still waits for a page whose shutdown failed";
    EXPECT_TRUE(
        host.waitForLine("E2E exception: \"shutdown: Error: the staff application could not save its state\"", 1s))
        << "the page's handler did not have the exception";
    std::string log = readFile(logFileOf(session));
    EXPECT_NE(log.find("The page's shutdown failed before it confirmed; quitting now."), std::string::npos);
    EXPECT_NE(lastLineOf(log).find("Log shutting down."), std::string::npos) << lastLineOf(log);
}

// A load refused before it commits leaves the page in place, and the page stays ready.
TEST(Shell, APageWhoseMoveAwayFailedIsStillAskedToShutDown)
{
    TestSession session;
    std::string bundle = session.makeBundle("tests/e2e/app/pages/shell-replaced");
    // The main frame shows only bundle pages: this one's answer is refused before it commits.
    LoopbackPageServer server("<!doctype html><title>elsewhere</title>");
    std::string away = "http://127.0.0.1:" + std::to_string(server.port()) + "/away";
    std::ofstream(bundle + "/HTML/config.js") << "var E2E_MODE = \"move-away\";\nvar E2E_AWAY = \"" << away << "\";\n";
    HostProcess host(session, { .resources = bundle });
    ASSERT_TRUE(host.waitForLine("E2E ready: ", 30s));
    ASSERT_TRUE(host.waitForLine("Page load failed: " + away, 20s)) << testing::PrintToString(host.lines());
    ASSERT_EQ(kill(host.pid(), SIGTERM), 0);
    EXPECT_TRUE(host.waitForLine("E2E shutdown: \"pxroot.html\"", 15s)) << "the page in place was not asked";
    EXPECT_EQ(host.waitForExit(20s), 0);
    std::string log = readFile(logFileOf(session));
    EXPECT_NE(log.find("The page has shut down; quitting."), std::string::npos);
    EXPECT_EQ(log.find("Quitting now"), std::string::npos) << "the page in place was taken for a page not ready";
}

TEST(Shell, ScriptPanelsAnswerWithTheChosenButtonAndTheContextMenuFollowsDebugMode)
{
    TestSession session;
    HostProcess host(session, { .resources = session.makeBundle("tests/e2e/app/pages/shell-panels") });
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
        std::vector<std::string> windows;
        ASSERT_TRUE(waitFor(
            [&] {
                windows = windowsTitled(session, "Plivox Desktop");
                return windows.size() == 2;
            },
            15s))
            << "the panel did not open";
        std::string panel = windows.back();
        pressIn(session, panel, step.keys);
        ASSERT_TRUE(host.waitForLine(step.answer, 15s)) << testing::PrintToString(host.linesContaining("E2E"));
        // The next panel may already be open; this one has gone.
        ASSERT_TRUE(waitFor(
            [&] {
                auto now = windowsTitled(session, "Plivox Desktop");
                return std::find(now.begin(), now.end(), panel) == now.end();
            },
            10s));
    }

    auto window = windowsTitled(session, "Plivox Desktop").front();
    clickIn(session, window, 400, 400, "3");
    EXPECT_TRUE(host.waitForLine("Context menu: left out reload", 15s));
    pressIn(session, window, "Escape");
    clickIn(session, window, 500, 300, "1");

    pressIn(session, window, "ctrl+shift+d");
    ASSERT_TRUE(host.waitForLine("Debug mode on.", 10s));
    clickIn(session, window, 300, 500, "3");
    EXPECT_TRUE(host.waitForLine("Context menu shown as the engine made it", 15s));
    EXPECT_EQ(host.linesContaining("Context menu: left out").size(), 1u);
}

TEST(Shell, RelaunchStartsTheSameExecutableOnceThisOneHasEnded)
{
    TestSession session;
    HostProcess host(
        session, { .resources = session.makeBundle("tests/e2e/pages/not-ready/HTML"), .arguments = { "--debug" } });
    ASSERT_TRUE(host.waitForLine("Plivox Desktop launched."));
    // The menu's actions are the application's, reachable on the session bus too (the developer
    // menu's in debug mode only).
    ASSERT_EQ(activate(session, "relaunch"), 0);
    EXPECT_EQ(host.waitForExit(15s), 0);
    auto started = host.waitForLine("Relaunch: started ", 1s);
    ASSERT_TRUE(started);
    EXPECT_NE(started->find(HostProcess::executablePath()), std::string::npos) << *started;

    // The new host writes its own header once the old one has ended.
    std::string log;
    ASSERT_TRUE(waitFor(
        [&] {
            log = readFile(logFileOf(session));
            size_t first = log.find("Plivox Desktop launched.");
            return first != std::string::npos && log.find("Plivox Desktop launched.", first + 1) != std::string::npos;
        },
        30s))
        << "no second launch in the log";
    size_t shutdown = log.find("Log shutting down.");
    size_t secondHeader = log.rfind("Log opened.");
    EXPECT_LT(shutdown, secondHeader) << "the new host started before the old one ended";
    size_t pidAt = log.rfind("Process identifier: ");
    ASSERT_NE(pidAt, std::string::npos);
    int newPid = std::atoi(log.c_str() + pidAt + strlen("Process identifier: "));
    ASSERT_GT(newPid, 0);
    EXPECT_NE(newPid, host.pid());
    kill(newPid, SIGTERM);
    EXPECT_TRUE(waitFor([&] { return kill(newPid, 0) != 0; }, 15s)) << "the relaunched host did not quit";
}

TEST(Shell, TheDeveloperMenusScriptFailuresEndInThePagesHandlersOrAsTheBridgesFailure)
{
    TestSession session;
    HostProcess host(session, { .resources = session.makeBundle("tests/e2e/app/pages/shell-quit") });
    ASSERT_TRUE(host.waitForLine("E2E ready: ", 30s));
    struct Case {
        const char* action;
        const char* reported;
    };
    const Case cases[] = {
        { "simulate-js-exception", "E2E exception: \"Testing js exception: OnSimulateJavascriptException thrown" },
        { "simulate-js-nonexistent-method", "E2E exception: \"Testing js nonexistent method exception: TypeError" },
        // The page's forwarder handles the callback's exception; then it rethrows it; then the
        // page has none. A broken forwarder is the bridge's own failure, not an exception in the page.
        { "simulate-js-callback",
            "E2E forwarded exception: \"Testing js callback exception: OnSimulateJavascriptErrorCallback exception" },
        { "simulate-js-callback",
            "Native failure in the page: invokeJSFunction / JS exception calling forwarder: With "
            "description:\"Testing js callback exception\", Exception object: OnSimulateJavascriptErrorCallback "
            "exception was thrown" },
        { "simulate-js-callback",
            "Native failure in the page: invokeJSFunction / JS exception converting forwarder to object: With "
            "description:\"Testing js callback exception\", Exception object: TypeError" },
    };
    // Outside debug mode the developer menu's actions do nothing when run from the bus (the bus
    // answers the call; a disabled action is not run).
    activate(session, "reload");
    activate(session, "simulate-js-exception");
    // The application menu's Preferences item is always enabled and reaches the page by the same
    // way after them: once the page reports it, a script the host had sent before has run.
    ASSERT_EQ(activate(session, "preferences"), 0);
    ASSERT_TRUE(host.waitForLine("E2E preferences: true", 15s)) << "the page never heard of the menu item";
    // A reload takes the engine's own way, with nothing to wait for: it gets a moment more.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(host.linesContaining("E2E ready: ").size(), 1u) << "the page was reloaded";
    EXPECT_TRUE(host.linesContaining("Testing js exception").empty());
    EXPECT_TRUE(host.isRunning());
    pressIn(session, windowsTitled(session, "Plivox Desktop").front(), "ctrl+shift+d");
    ASSERT_TRUE(host.waitForLine("Debug mode on.", 10s));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_EQ(activate(session, c.action), 0);
        EXPECT_TRUE(host.waitForLine(c.reported, 15s)) << testing::PrintToString(host.linesContaining("E2E"));
    }
    EXPECT_TRUE(host.linesContaining("A menu action").empty()) << "the host itself logs nothing for them";
    EXPECT_TRUE(host.linesContaining("E2E exception: \"Testing js callback").empty())
        << "a broken forwarder ended in the page's exception handler";
}

TEST(Shell, TheEndOfTheSessionIsAQuitRequestAndTheSessionIsAskedToWait)
{
    TestSession session;
    ASSERT_GT(session.start({ "/usr/bin/python3", "-m", "dbusmock", "--template",
                  PX_SOURCE_DIR "/tests/fixtures/session-manager/session_manager.py" }),
        0);
    auto call = [&](const std::string& path, const std::vector<std::string>& method, std::string* out = nullptr) {
        std::vector<std::string> command
            = { "gdbus", "call", "--session", "--dest", "org.gnome.SessionManager", "--object-path", path, "--method" };
        command.insert(command.end(), method.begin(), method.end());
        return session.run(command, out);
    };
    ASSERT_TRUE(waitFor(
        [&] {
            return call("/org/gnome/SessionManager", { "org.gnome.SessionManager.IsInhibited", "0" }) == 0;
        },
        20s))
        << "the session manager did not start";

    HostProcess host(session, { .resources = session.makeBundle("tests/e2e/app/pages/shell-quit") });
    ASSERT_TRUE(host.waitForLine("E2E ready: ", 30s));
    ASSERT_EQ(call("/org/gnome/SessionManager/Client1",
                  { "org.freedesktop.DBus.Mock.EmitSignal", "org.gnome.SessionManager.ClientPrivate", "QueryEndSession",
                      "u", "[<uint32 1>]" }),
        0);
    EXPECT_TRUE(host.waitForLine("The session is ending.", 15s));
    EXPECT_TRUE(host.waitForLine("E2E shutdown: true", 15s));
    std::string calls;
    call("/org/gnome/SessionManager", { "org.freedesktop.DBus.Mock.GetMethodCalls", "Inhibit" }, &calls);
    EXPECT_NE(calls.find("waiting for the staff application"), std::string::npos) << calls;
    EXPECT_EQ(host.waitForExit(20s), 0);
    EXPECT_EQ(host.linesContaining("E2E shutdown").size(), 1u);
}

TEST(Shell, TheHostIsFrontmostWhileAnyOfItsWindowsHasTheFocus)
{
    TestSession session;
    HostProcess host(session, { .resources = session.makeBundle("tests/e2e/app/pages/shell-focus") });
    // The page logs each change of the answer; the first answer is its first line.
    ASSERT_TRUE(host.waitForLine("E2E frontmost: ", 30s)) << "the page never asked";
    auto answersWith = [&](const std::string& value) {
        return waitFor(
            [&] {
                auto lines = host.linesContaining("E2E frontmost: ");
                return lines.back().ends_with("E2E frontmost: " + value);
            },
            15s);
    };
    OtherApplicationWindow other(session.display());
    ASSERT_TRUE(waitFor([&] { return X11Window::exists(session.display(), OtherApplicationWindow::title); }, 10s));
    std::string mainWindow = windowsTitled(session, "Plivox Desktop").front();
    std::string logTitle = "Log for process ID " + std::to_string(host.pid()) + " \\(plivox-desktop\\)";
    pressIn(session, mainWindow, "ctrl+shift+l");
    std::vector<std::string> logWindows;
    ASSERT_TRUE(waitFor(
        [&] {
            logWindows = windowsTitled(session, logTitle);
            return !logWindows.empty();
        },
        10s))
        << "the log window did not open";

    struct Step {
        const char* what;
        std::string window;
        const char* answer;
    };
    const Step steps[] = {
        { "the main window", mainWindow, "true" },
        { "another program's window", other.id(), "false" },
        { "the log window", logWindows.front(), "true" },
        { "another program's window again", other.id(), "false" },
        { "the main window again", mainWindow, "true" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(session.run({ "xdotool", "windowfocus", "--sync", step.window }), 0);
        EXPECT_TRUE(answersWith(step.answer)) << testing::PrintToString(host.linesContaining("E2E frontmost"));
    }
}

TEST(Shell, TheStartAtLoginCheckMarkFollowsTheLoginItem)
{
    TestSession session;
    HostProcess host(session, { .resources = session.makeBundle("tests/e2e/app/pages/shell-login") });
    // The menu's check mark is the state of the application's action, which the bus shows too.
    auto checkMark = [&] {
        std::string out;
        session.run({ "gdbus", "call", "--session", "--dest", "com.plivox.desktop", "--object-path",
                        "/com/plivox/desktop", "--method", "org.gtk.Actions.Describe", "launch-at-startup" },
            &out);
        return out;
    };
    ASSERT_TRUE(host.waitForLine("E2E login item: true", 30s));
    EXPECT_NE(checkMark().find("[<true>]"), std::string::npos) << checkMark();
    std::string autostart = session.root() + "/config/autostart";
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(autostart))
        entries.push_back(entry.path());
    ASSERT_EQ(entries.size(), 1u);
    std::string entryText = readFile(entries.front());

    ASSERT_EQ(activate(session, "preferences"), 0);
    ASSERT_TRUE(host.waitForLine("E2E login item: false", 15s));
    EXPECT_NE(checkMark().find("[<false>]"), std::string::npos) << checkMark();

    // Another program puts the entry back; opening the application menu shows it.
    std::ofstream(entries.front()) << entryText;
    std::string window = windowsTitled(session, "Plivox Desktop").front();
    std::string geometry;
    session.run({ "xdotool", "getwindowgeometry", "--shell", window }, &geometry);
    auto widthAt = geometry.find("WIDTH=");
    ASSERT_NE(widthAt, std::string::npos) << geometry;
    int width = std::atoi(geometry.c_str() + widthAt + strlen("WIDTH="));
    // The menu button stands left of the window's three title-bar buttons.
    clickIn(session, window, width - 155, 27, "1");
    EXPECT_TRUE(waitFor([&] { return checkMark().find("[<true>]") != std::string::npos; }, 10s)) << checkMark();
    pressIn(session, window, "Escape");
}
