// The real host under the case's virtual display: idle and active reports from the X server's
// idle time with xdotool input, and the desktop's file dialogs driven with xdotool.
#include "HostProcess.h"
#include "TestSession.h"
#include "Waiting.h"
#include "util/GUniquePtr.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class DesktopEndToEnd : public testing::Test {
protected:
    void start(std::vector<std::string> environment = {})
    {
        host = std::make_unique<HostProcess>(session,
            HostProcess::Options {
                .resources = session.makeBundle("tests/e2e/desktop/pages"), .environment = std::move(environment) });
        ASSERT_TRUE(host->waitForLine("E2E registered: true", 40s));
    }

    int xdotool(std::vector<std::string> arguments, std::string* output = nullptr)
    {
        arguments.insert(arguments.begin(), "xdotool");
        return session.run(arguments, output);
    }

    // The visible windows with exactly this title.
    std::vector<std::string> windows(const std::string& title)
    {
        std::string found;
        xdotool({ "search", "--onlyvisible", "--name", "^" + title + "$" }, &found);
        std::vector<std::string> ids;
        std::istringstream lines(found);
        for (std::string id; std::getline(lines, id);) {
            if (!id.empty())
                ids.push_back(id);
        }
        return ids;
    }
    std::string waitForWindow(const std::string& title)
    {
        std::vector<std::string> found;
        waitFor([&] { return !(found = windows(title)).empty(); }, 20s);
        return found.empty() ? std::string() : found.front();
    }

    void input() { ASSERT_EQ(xdotool({ "mousemove", std::to_string(5 + (++m_moves % 50)), "5" }), 0); }

    // The idle reports so far, oldest first ("idle" or "active").
    std::vector<std::string> reports()
    {
        std::vector<std::string> found;
        for (auto& line : host->lines()) {
            if (line.find("E2E idle: ") != std::string::npos)
                found.push_back("idle");
            else if (line.find("E2E active: ") != std::string::npos)
                found.push_back("active");
        }
        return found;
    }

    // Types a path into the file dialog with this title and confirms it. With no window manager
    // the keyboard follows the pointer, so the pointer goes onto the dialog first.
    void answerFileDialog(const std::string& title, const std::string& path, bool replaceName)
    {
        std::string dialog = waitForWindow(title);
        ASSERT_FALSE(dialog.empty()) << "no \"" << title << "\" dialog";
        ASSERT_EQ(xdotool({ "mousemove", "--window", dialog, "200", "20" }), 0);
        xdotool({ "windowfocus", "--sync", dialog });
        g_usleep(300 * 1000);
        ASSERT_EQ(xdotool({ "key", "--window", dialog, replaceName ? "ctrl+a" : "ctrl+l" }), 0);
        g_usleep(200 * 1000);
        ASSERT_EQ(xdotool({ "type", "--delay", "20", path }), 0);
        g_usleep(300 * 1000);
        ASSERT_EQ(xdotool({ "key", "Return" }), 0);
        EXPECT_TRUE(waitFor([&] { return windows(title).empty(); }, 10s)) << "the dialog stayed open";
    }

    void clickPage()
    {
        std::string window = waitForWindow("Plivox Desktop");
        ASSERT_FALSE(window.empty());
        ASSERT_EQ(xdotool({ "mousemove", "--window", window, "300", "300", "click", "1" }), 0);
    }

    // A folder nobody may write to, not even root (a read-only file system when the case may
    // mount one). Empty when none can be had.
    std::string readOnlyFolder()
    {
        std::string folder = session.root() + "/read-only";
        fs::create_directory(folder);
        if (geteuid() != 0) {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            return folder;
        }
        if (session.run({ "mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", folder }) == 0) {
            m_mounted = folder;
            return folder;
        }
        return {};
    }
    void TearDown() override
    {
        host.reset();
        if (!m_mounted.empty())
            session.run({ "umount", m_mounted });
    }

    TestSession session;
    std::unique_ptr<HostProcess> host;

private:
    int m_moves { 0 };
    std::string m_mounted;
};

TEST_F(DesktopEndToEnd, IdleAndActiveFollowTheDesktopsInput)
{
    // An idle minute of 2 s: idle after 2 s without input, polled once a second while idle.
    start({ "PLIVOX_IDLE_MINUTE_MS=2000" });
    auto first = host->linesContaining(R"({"inRegistration":true})");
    ASSERT_EQ(first.size(), 1u) << "one report, made inside the registering call";

    // The first report depends on how long the display had been untouched when the host
    // registered: "idle" when longer than the threshold, else "active" with "idle" on its way.
    // From idle, the input below is answered by a report of its own, and none is pending when
    // the reports are counted.
    ASSERT_TRUE(waitFor([&] { return reports().back() == "idle"; }, 8s)) << "never idle before the first input";
    input();
    ASSERT_TRUE(waitFor([&] { return reports().back() == "active"; }, 5s));
    // Input every 300 ms for 3 s keeps the user active.
    size_t before = reports().size();
    for (int i = 0; i < 10; ++i) {
        g_usleep(300 * 1000);
        input();
    }
    gint64 lastInput = g_get_monotonic_time();
    EXPECT_EQ(reports().size(), before) << "no report while the user works";

    ASSERT_TRUE(waitFor([&] { return reports().back() == "idle"; }, 8s));
    EXPECT_GE(g_get_monotonic_time() - lastInput, 1900 * 1000) << "idle only after the threshold";

    // Three polls of the idle time over the X connection: waiting for the answer is no input.
    size_t away = reports().size();
    g_usleep(3500 * 1000);
    EXPECT_EQ(reports().size(), away) << "no report while the user is away";
    input();
    gint64 moved = g_get_monotonic_time();
    ASSERT_TRUE(waitFor([&] { return reports().back() == "active"; }, 5s));
    EXPECT_LE(g_get_monotonic_time() - moved, 2500 * 1000) << "the return is seen at the next poll";
    EXPECT_EQ(host->linesContaining(R"({"inRegistration":true})").size(), 1u);
}

TEST_F(DesktopEndToEnd, OpenAndSaveThroughTheDesktopsDialogs)
{
    std::string hundred(100, '\0');
    for (size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = static_cast<char>(i * 7 + 1);
    std::string chosen = session.root() + "/hundred.bin";
    std::ofstream(chosen, std::ios::binary) << hundred;
    std::string saved = session.root() + "/saved";
    fs::create_directory(saved);
    std::string locked = readOnlyFolder();
    start();

    // Open: the page gets the file URL and the contents as Base64 in lines of 64 characters.
    clickPage();
    ASSERT_TRUE(host->waitForLine("E2E step: 0"));
    answerFileDialog("Open File", chosen, false);
    auto opened = host->waitForLine("E2E opened: ");
    ASSERT_TRUE(opened) << "the page got no answer";
    GUniquePtr<char> base64(g_base64_encode(reinterpret_cast<const guchar*>(hundred.data()), hundred.size()));
    std::string lines = std::string(base64.get()).insert(128, "\\r\\n").insert(64, "\\r\\n");
    GUniquePtr<char> url(g_filename_to_uri(chosen.c_str(), nullptr, nullptr));
    EXPECT_NE(opened->find("[\"" + std::string(url.get()) + "\",\"" + lines + "\"]"), std::string::npos) << *opened;

    // Save to a new path: the text as UTF-8, and nothing else in the folder.
    clickPage();
    ASSERT_TRUE(host->waitForLine("E2E step: 1"));
    answerFileDialog("Save File", saved + "/new.txt", true);
    ASSERT_TRUE(waitFor([&] { return readFile(saved + "/new.txt") == "Grüße ✓\nzwei\n"; }, 10s));
    EXPECT_EQ(std::distance(fs::directory_iterator(saved), fs::directory_iterator()), 1);
    EXPECT_EQ(windows("Plivox Desktop").size(), 1u) << "no alert after a good save";

    if (locked.empty())
        GTEST_SKIP() << "no read-only folder can be made here (root without mount)";
    // Save into a read-only folder: the alert shows on the host window; nothing is written.
    std::string main = waitForWindow("Plivox Desktop");
    clickPage();
    ASSERT_TRUE(host->waitForLine("E2E step: 2"));
    answerFileDialog("Save File", locked + "/x.txt", true);
    ASSERT_TRUE(waitFor([&] { return windows("Plivox Desktop").size() == 2; }, 10s)) << "no alert";
    std::string screenshot = session.root() + "/alert.png";
    g_usleep(500 * 1000); // drawn a moment after it maps
    EXPECT_EQ(session.run({ "import", "-window", "root", screenshot }), 0);
    EXPECT_TRUE(fs::is_empty(locked));
    EXPECT_TRUE(host->linesContaining("E2E opened: ").size() == 1 && host->linesContaining("exception").empty());

    // Its one button dismisses it.
    auto alert = windows("Plivox Desktop");
    for (auto& id : alert) {
        if (id == main)
            continue;
        xdotool({ "mousemove", "--window", id, "20", "20" });
        xdotool({ "windowfocus", "--sync", id });
        g_usleep(300 * 1000);
        xdotool({ "key", "Return" });
    }
    EXPECT_TRUE(waitFor([&] { return windows("Plivox Desktop").size() == 1; }, 10s)) << "the alert stayed";
}

} // namespace
