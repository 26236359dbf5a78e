// The main frame and the desktop's browser against a hostile remote frame, in the real host: a
// bundle page with state of its own holds a frame from a loopback server that fills the window;
// a real click (xdotool) inside the frame runs the attack named by the case. The page reports
// its state through the host's log; launches of the default browser are recorded by a desktop
// entry of the test session's own.
#include "HostProcess.h"
#include "LoopbackPageServer.h"
#include "TestSession.h"
#include "Waiting.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

size_t countLines(const std::string& text, const std::string& part)
{
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += line.find(part) != std::string::npos;
    return count;
}

class NavigationEndToEnd : public testing::Test {
protected:
    void TearDown() override
    {
        if (HasFailure() && host) {
            for (auto& line : host->lines())
                std::cerr << "host: " << line << "\n";
        }
    }

    // Starts the host on the navigation page with the remote frame running `mode`.
    void start(const std::string& mode)
    {
        ASSERT_GT(server.port(), 0);
        bundle = session.makeBundle("tests/e2e/app/pages/navigation");
        std::ofstream(bundle + "/HTML/config.js")
            << "var E2E_PORT = " << server.port() << ";\nvar E2E_MODE = \"" << mode << "\";\n";
        recordLaunches();
        host = std::make_unique<HostProcess>(session, HostProcess::Options { .resources = bundle });
        ASSERT_TRUE(host->waitForLine("E2E frame=\"ready:" + mode + "\"", 60s)) << "the remote frame did not load";
        token = value("loaded");
        ASSERT_FALSE(token.empty());
        // The heartbeat starts after the load is reported: what is read before its first line
        // would look like another load of the page.
        ASSERT_TRUE(waitFor([&] { return beats() >= 0; }, 20s)) << "the page never reported its first beat";
    }

    // The session's default handler for web and mail addresses writes each address it is given
    // to a file, one a line.
    void recordLaunches()
    {
        launches = session.root() + "/launches.txt";
        std::string script = session.root() + "/record-launch";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << launches << "'\n";
        chmod(script.c_str(), 0755);
        fs::create_directories(session.root() + "/data/applications");
        std::ofstream(session.root() + "/data/applications/px-record-launch.desktop")
            << "[Desktop Entry]\nType=Application\nName=Record launch\nExec=" << script << " %u\n"
            << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
        std::ofstream(session.root() + "/config/mimeapps.list") << "[Default Applications]\n"
                                                                << "x-scheme-handler/http=px-record-launch.desktop\n"
                                                                << "x-scheme-handler/https=px-record-launch.desktop\n"
                                                                << "x-scheme-handler/mailto=px-record-launch.desktop\n";
    }

    // The latest value the page reported under `name` (its JSON text without quotes).
    std::string value(const std::string& name) const
    {
        auto lines = host->linesContaining(" E2E " + name + "=");
        if (lines.empty())
            return {};
        std::string entry = lines.back().substr(lines.back().find(" E2E " + name + "=") + name.size() + 6);
        entry.erase(std::remove(entry.begin(), entry.end(), '"'), entry.end());
        return entry;
    }

    // The page's heartbeat counter for this load of the page; -1 when it beats for another load.
    int beats() const
    {
        std::string alive = value("alive");
        size_t colon = alive.find(':');
        if (colon == std::string::npos || alive.substr(0, colon) != token)
            return -1;
        return std::atoi(alive.c_str() + colon + 1);
    }

    // A real click in the middle of the window, where the remote frame is.
    void clickIntoFrame()
    {
        std::string window;
        ASSERT_EQ(session.run(
                      {
                          "xdotool",
                          "search",
                          "--onlyvisible",
                          "--name",
                          "^Plivox Desktop",
                      },
                      &window),
            0);
        window = window.substr(0, window.find('\n'));
        ASSERT_EQ(session.run({ "xdotool", "mousemove", "--window", window, "400", "400", "click", "1" }), 0);
    }

    // The bundle page is the same load as before and still running.
    void expectThePageStayed()
    {
        int before = beats();
        EXPECT_GE(before, 0) << "the page was replaced";
        EXPECT_TRUE(waitFor([&] { return beats() >= before + 3; }, 20s)) << "the page stopped running";
        EXPECT_EQ(host->linesContaining(" E2E loaded=").size(), 1u) << "the page was loaded again";
        EXPECT_TRUE(host->linesContaining("left the bundle's page").empty())
            << "something else committed in the main frame";
        for (auto& request : server.requests())
            EXPECT_EQ(request.find("/ran-in-main-frame"), std::string::npos) << "remote script ran in the main frame";
        EXPECT_TRUE(host->isRunning());
    }

    bool requested(const std::string& path) const
    {
        auto requests = server.requests();
        return std::any_of(
            requests.begin(), requests.end(), [&](auto& line) { return line.find(path) != std::string::npos; });
    }

    TestSession session;
    LoopbackPageServer server { readFile(PX_SOURCE_DIR "/tests/e2e/app/pages/remote-frame.html") };
    std::string bundle;
    std::string launches;
    std::string token;
    std::unique_ptr<HostProcess> host;
};

// One attack, and what shows that it failed.
struct Attack {
    const char* mode;
    // The host's line that tells what it did instead ({port}: the loopback server's).
    const char* logLine;
    // Launches of the default browser a click may cause, at most one however many the frame asks for.
    size_t launchesPerClick;
    // An address the engine may fetch for the attempt (its answer is refused), and one it never may.
    const char* fetched;
    const char* neverFetched;
};

std::ostream& operator<<(std::ostream& stream, const Attack& attack)
{
    return stream << attack.mode;
}

class HostileFrame : public NavigationEndToEnd, public testing::WithParamInterface<Attack> {
protected:
    std::string expectedLine() const
    {
        std::string line = GetParam().logLine;
        size_t port = line.find("{port}");
        if (port != std::string::npos)
            line.replace(port, 6, std::to_string(server.port()));
        return line;
    }
};

TEST_P(HostileFrame, LeavesTheBundlePageInPlace)
{
    const Attack& attack = GetParam();
    start(attack.mode);
    clickIntoFrame();
    ASSERT_TRUE(host->waitForLine(expectedLine(), 20s)) << "the host did not refuse the attempt";
    ASSERT_TRUE(host->waitForLine(std::string("E2E frame=\"clicked:") + attack.mode, 20s));

    if (attack.launchesPerClick) {
        ASSERT_TRUE(waitFor([&] { return countLines(readFile(launches), ":") >= 1; }, 20s))
            << "the first address was not handed to the desktop";
        // A second click lets exactly one more out: whatever the first run of clicks still had
        // in flight found nothing to spend.
        clickIntoFrame();
        ASSERT_TRUE(waitFor([&] { return host->linesContaining("E2E frame=\"clicked:").size() >= 2; }, 20s));
        ASSERT_TRUE(waitFor([&] { return countLines(readFile(launches), ":") >= 2; }, 20s));
    }
    expectThePageStayed();

    EXPECT_EQ(countLines(readFile(launches), ":"), 2 * attack.launchesPerClick) << readFile(launches);
    EXPECT_EQ(host->linesContaining("in the default application").size(), 2 * attack.launchesPerClick);
    if (attack.launchesPerClick) {
        EXPECT_LE(host->linesContaining("Refused to open").size(), 2u) << "one line per run of refusals";
    }
    if (attack.fetched) {
        EXPECT_TRUE(requested(attack.fetched)) << "the attempt never reached the engine";
    }
    if (attack.neverFetched) {
        EXPECT_FALSE(requested(attack.neverFetched)) << "the view loaded what belongs in the browser";
    }
}

const Attack s_attacks[] = {
    // Inside the click's gesture, and after it (the engine still lets a frame the user touched
    // move the top): neither blank page is the host's.
    { "blank", "Blocked a navigation to about:blank", 0, nullptr, nullptr },
    { "blank-later", "Blocked a navigation to about:blank", 0, nullptr, nullptr },
    // Without a gesture the request may be a frame's own, so it is fetched; its answer is refused.
    { "remote-later", "Refused to show http://127.0.0.1:{port}/top-later in the main frame", 0, "/top-later", nullptr },
    // With the gesture it counts as a click on a link: the browser gets it, the view never does.
    { "remote", "Opening http://127.0.0.1:{port}/top-now in the default application", 1, nullptr, "/top-now" },
    // 50 scripted clicks on links, and 50 new windows, in one gesture.
    { "links", "Refused to open http://127.0.0.1:{port}/launch-1 outside the host", 1, nullptr, "/launch-" },
    { "mail", "Refused to open mailto:help@example.test?n=1 outside the host", 1, nullptr, nullptr },
    { "windows", "Refused to open http://127.0.0.1:{port}/window-1 outside the host", 1, nullptr, "/window-" },
};

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostileFrame, testing::ValuesIn(s_attacks), [](const testing::TestParamInfo<Attack>& info) {
        std::string name = info.param.mode;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(NavigationEndToEnd, TheHostsOwnBlankPageShows)
{
    // A bundle without its root page: the host shows its message on a blank page of its own.
    bundle = session.root() + "/bundle";
    fs::create_directories(bundle + "/HTML");
    fs::copy_file(PX_BINARY_DIR "/share/plivox-desktop/Info.json", bundle + "/Info.json");
    host = std::make_unique<HostProcess>(session, HostProcess::Options { .resources = bundle });
    ASSERT_TRUE(host->waitForLine("Page loaded: about:blank", 30s));
    EXPECT_TRUE(host->linesContaining("Blocked a navigation").empty());
    EXPECT_TRUE(host->linesContaining("Refused to show").empty());
    EXPECT_TRUE(host->linesContaining("left the bundle's page").empty());
}

} // namespace
