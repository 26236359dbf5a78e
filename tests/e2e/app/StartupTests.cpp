/*
 * Runs the real host inside a TestSession and judges it from outside: by its console lines, its
 * log and preferences files, the session's X11 windows and the pixels of a screenshot. Each case
 * builds the session first and a HostProcess on it second, so the host is destroyed before the
 * session whose folders and display it uses. The cases wait for a console line before they read
 * files or send keys, because the host runs at its own pace. The helpers drive command-line tools
 * through the session and poll where drawing or window changes take time.
 */
#include "HostProcess.h"
#include "TestSession.h"
#include "Waiting.h"
#include "X11Window.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace std::chrono_literals;

namespace {

std::string logFileOf(const TestSession& session)
{
    return session.home() + "/Plivox Desktop.log";
}

// Number of distinct colours in a screenshot of the host window.
int coloursOnScreen(const TestSession& session, const std::string& path)
{
    // A failed capture gives -1, which is below both thresholds the cases use, so the polling
    // caller simply tries again.
    if (session.run({ "import", "-window", "root", path }))
        return -1;
    std::string out;
    // ImageMagick's %k prints the number of unique colours. If convert prints nothing, atoi turns
    // the empty text into 0, which again reads as "not drawn yet".
    session.run({ "convert", path, "-format", "%k", "info:" }, &out);
    return std::atoi(out.c_str());
}

// Whether a screenshot shows more than `colours` colours within the time-out: the window is
// drawn some frames after the page loads, however long the machine takes.
bool showsMoreColoursThan(const TestSession& session, int colours)
{
    // Each poll overwrites the same shot.png. The comparison is strict: with a limit of 8, eight
    // colours still count as blank and nine pass.
    return waitFor([&] { return coloursOnScreen(session, session.root() + "/shot.png") > colours; }, 20s);
}

// For cases that judge the screen's pixels: the host draws without OpenGL, in the toolkit and in
// the web engine, so what a screenshot shows does not depend on the machine's GL driver (a
// render node's driver under the virtual display may show nothing, or draw late).
const std::vector<std::string> s_drawnWithoutOpenGL = { "GDK_DEBUG=gl-disable", "WEBKIT_DISABLE_COMPOSITING_MODE=1" };

// Types a key combination into the host window (no window manager gives it focus for us).
void typeInto(const TestSession& session, const std::string& title, const std::string& keys)
{
    // xdotool reads the name as a regular expression, so a caller must escape special characters
    // in the title; the anchors keep longer titles from matching. With --sync the command returns
    // once the focus has moved. The key command names no window and goes to whichever has the
    // focus, so this order matters.
    session.run({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", "windowfocus", "--sync" });
    session.run({ "xdotool", "key", keys });
}

void typeIntoHost(const TestSession& session, const std::string& keys)
{
    typeInto(session, "Plivox Desktop", keys);
}

// A bundle folder holding only Info.json and the strings, without the root page.
std::string bundleWithoutRootPage(const TestSession& session)
{
    std::string folder = session.root() + "/bundle";
    // Creates the bundle folder and an empty HTML folder in one call; the copy below needs the
    // former to exist. copy_file throws if its target is already there, so call this once per
    // session.
    std::filesystem::create_directories(folder + "/HTML");
    std::filesystem::copy_file(PX_BINARY_DIR "/share/plivox-desktop/Info.json", folder + "/Info.json");
    return folder;
}

// The bridge folders in the session's runtime folder.
std::vector<std::string> bridgeFolders(const TestSession& session)
{
    std::vector<std::string> folders;
    // The order of entries is unspecified, so callers check the count before they use the first
    // one. A missing runtime folder makes the iterator throw.
    for (const auto& entry : std::filesystem::directory_iterator(session.root() + "/runtime")) {
        if (entry.path().filename().string().starts_with("plivox-desktop-"))
            folders.push_back(entry.path().string());
    }
    return folders;
}

} // namespace

TEST(Startup, WritesTheLogHeaderLoadsThePageAndRendersIt)
{
    TestSession session;
    HostProcess host(session, { .environment = s_drawnWithoutOpenGL });
    ASSERT_TRUE(host.waitForLine("Plivox Desktop launched.")) << "the host did not finish launching";
    ASSERT_TRUE(host.waitForLine("Page loaded: file://")) << "the root page did not load";

    std::string log = readFile(logFileOf(session));
    // Each run begins with an empty line, then the header in order.
    const char* header[] = { "------------------------------------------------------------", "Log opened.",
        "Process identifier: ", "Command line arguments: ", "Running from: ", "Log file located at: ",
        "App bundle version: 1.0.0", "Plivox Desktop launched." };
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    ASSERT_EQ(log.rfind("\r\n", 0), 0u) << "the run does not start with an empty line";
    size_t position = 0;
    for (const char* expected : header) {
        // Each search begins where the previous entry was found, so an entry that appears only
        // before its predecessor is reported as missing.
        size_t found = log.find(expected, position);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << expected;
        position = found;
    }
    // The identifier is in upper-case hexadecimal without padding: process 4660 must appear as "
    // p1234 t000 ".
    EXPECT_NE(log.find(" p" +
                  [&] {
                      char hex[16];
                      snprintf(hex, sizeof hex, "%X", host.pid());
                      return std::string(hex);
                  }()
                  + " t000 "),
        std::string::npos)
        << "file lines carry the process identifier in hexadecimal";

    EXPECT_TRUE(X11Window::exists(session.display(), "Plivox Desktop"));
    EXPECT_TRUE(showsMoreColoursThan(session, 8)) << "the window looks blank";

    EXPECT_EQ(host.terminate(), 0);
    // The log is read afresh, because the text read earlier predates the shutdown.
    EXPECT_NE(readFile(logFileOf(session)).find("Log shutting down."), std::string::npos);
}

TEST(Startup, CtrlShiftLTogglesTheLogWindowAndCtrlShiftDTogglesDebugMode)
{
    TestSession session;
    HostProcess host(session, {});
    ASSERT_TRUE(host.waitForLine("Page loaded: file://"));
    std::string logTitle = "Log for process ID " + std::to_string(host.pid()) + " (plivox-desktop)";
    // The window must be absent at first, or its later appearance would prove nothing about the
    // shortcut.
    EXPECT_FALSE(X11Window::exists(session.display(), logTitle));

    typeIntoHost(session, "ctrl+shift+l");
    EXPECT_TRUE(waitFor([&] { return X11Window::exists(session.display(), logTitle); }, 10s))
        << "the log window did not open";

    // The shortcut works in the log window itself too.
    std::string titlePattern = "Log for process ID " + std::to_string(host.pid()) + " \\(plivox-desktop\\)";
    // The parentheses are escaped here because typeInto takes a pattern, while X11Window::exists
    // is given the plain title. Unescaped, they would form a group and match no literal
    // parenthesis.
    typeInto(session, titlePattern, "ctrl+shift+l");
    EXPECT_TRUE(waitFor([&] { return !X11Window::exists(session.display(), logTitle); }, 10s))
        << "the log window did not close";

    typeIntoHost(session, "ctrl+shift+d");
    EXPECT_TRUE(host.waitForLine("Debug mode on.", 10s));
    // Sent between the two real toggles on purpose: if this combination also toggled, debug mode
    // would change three times and the count of two below would fail.
    typeIntoHost(session, "ctrl+alt+shift+d");
    typeIntoHost(session, "ctrl+shift+d");
    EXPECT_TRUE(host.waitForLine("Debug mode off.", 10s));
    EXPECT_EQ(host.linesContaining("Debug mode").size(), 2u) << "Ctrl+Alt+Shift+D must pass through";
}

TEST(Startup, DebugFlagOpensTheLogWindowAndStoresDeveloperExtras)
{
    TestSession session;
    HostProcess host(session, { .arguments = { "--debug" } });
    ASSERT_TRUE(host.waitForLine("Plivox Desktop launched."));
    std::string logTitle = "Log for process ID " + std::to_string(host.pid()) + " (plivox-desktop)";
    EXPECT_TRUE(waitFor([&] { return X11Window::exists(session.display(), logTitle); }, 10s));
    // Read once, without polling, so the case requires the setting to be on disk by the time the
    // log window is open.
    std::string preferences = readFile(session.root() + "/config/plivox-desktop/preferences.json");
    EXPECT_NE(preferences.find("\"WebKitDeveloperExtras\": true"), std::string::npos) << preferences;
}

TEST(Startup, WithoutFlagsDeveloperExtrasAreStoredOff)
{
    TestSession session;
    HostProcess host(session, {});
    ASSERT_TRUE(host.waitForLine("Plivox Desktop launched."));
    std::string preferences = readFile(session.root() + "/config/plivox-desktop/preferences.json");
    // Expects an explicit false: a preferences file without the key fails too.
    EXPECT_NE(preferences.find("\"WebKitDeveloperExtras\": false"), std::string::npos) << preferences;
}

TEST(Startup, MissingRootPageShowsAMessageAndTheHostKeepsRunning)
{
    TestSession session;
    // The folder is built while the options are evaluated, so it is complete before the host
    // starts.
    HostProcess host(session, { .resources = bundleWithoutRootPage(session), .environment = s_drawnWithoutOpenGL });
    ASSERT_TRUE(host.waitForLine("Plivox Desktop launched."));
    ASSERT_TRUE(host.waitForLine("Page loaded"));
    EXPECT_TRUE(showsMoreColoursThan(session, 2)) << "the window should show the message";
    EXPECT_TRUE(host.isRunning());
}

TEST(Startup, CloseButtonQuitsWhileThePageIsNotReady)
{
    TestSession session;
    HostProcess host(session, { .resources = PX_SOURCE_DIR "/tests/e2e/pages/not-ready" });
    ASSERT_TRUE(host.waitForLine("Page loaded"));
    ASSERT_TRUE(X11Window::requestClose(session.display(), "Plivox Desktop"));
    EXPECT_EQ(host.waitForExit(15s), 0);
    EXPECT_NE(readFile(logFileOf(session)).find("Log shutting down."), std::string::npos);
}

TEST(Startup, SecondLaunchPresentsTheRunningHost)
{
    TestSession session;
    HostProcess first(session, {});
    ASSERT_TRUE(first.waitForLine("Plivox Desktop launched."));
    // Shares the first host's session, and with it the home, the runtime folder and the display.
    HostProcess second(session, {});
    EXPECT_EQ(second.waitForExit(20s), 0) << "the second launch should hand over and end";
    EXPECT_TRUE(first.isRunning());
    EXPECT_EQ(first.linesContaining("Plivox Desktop launched.").size(), 1u);
}

TEST(Startup, AKilledHostsBridgeFolderIsRemovedAtTheNextStart)
{
    TestSession session;
    std::string killedFolder;
    {
        // The inner scope destroys this HostProcess before the next host starts; only the folder's
        // name is carried out of it.
        HostProcess killed(session, {});
        ASSERT_TRUE(killed.waitForLine("Plivox Desktop launched."));
        auto folders = bridgeFolders(session);
        ASSERT_EQ(folders.size(), 1u);
        killedFolder = folders[0];
        // SIGKILL cannot be caught, so the host gets no chance to clean up.
        killed.terminate(SIGKILL);
    }
    ASSERT_TRUE(std::filesystem::exists(killedFolder)) << "a killed host cannot remove its folder";

    HostProcess next(session, {});
    ASSERT_TRUE(next.waitForLine("Plivox Desktop launched."));
    auto folders = bridgeFolders(session);
    EXPECT_FALSE(std::filesystem::exists(killedFolder));
    ASSERT_EQ(folders.size(), 1u) << "the new host's own folder";
    EXPECT_NE(folders[0], killedFolder);
    // Both runs belong to one session and so use the same log path; the count is 1 because one
    // host was killed.
    EXPECT_NE(readFile(logFileOf(session)).find("removed 1 bridge folders"), std::string::npos);

    EXPECT_EQ(next.terminate(), 0);
    EXPECT_TRUE(bridgeFolders(session).empty()) << "an orderly quit removes its own";
}
