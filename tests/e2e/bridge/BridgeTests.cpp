// The bridge in the real host: a trusted test page drives __pdNative and reports each answer
// through logMessage; the test reads the host's console.
#include "HostProcess.h"
#include "LoopbackPageServer.h"
#include "ProcessTree.h"
#include "TestSession.h"
#include "Waiting.h"
#include "X11Window.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

const char* s_remoteFrame = "<!doctype html><meta charset=\"utf-8\"><title>remote</title>"
                            "<script>parent.postMessage(\"remote:\" + typeof window.__pdNative, \"*\");</script>";

class BridgeEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(server.port(), 0);
        bundle = session.makeBundle("tests/e2e/bridge/pages");
        std::ofstream(bundle + "/HTML/config.js") << "var E2E_PORT = " << server.port() << ";\n" << configuration;
        host = std::make_unique<HostProcess>(session, HostProcess::Options { .resources = bundle });
    }

    // Extra page settings a case adds before SetUp.
    std::string configuration;

    // Each reported "E2E name=value" of the page, the latest per name.
    std::map<std::string, std::string> results() const
    {
        std::map<std::string, std::string> found;
        for (auto& line : host->linesContaining(" E2E ")) {
            std::string entry = line.substr(line.find(" E2E ") + 5);
            size_t equals = entry.find('=');
            if (equals != std::string::npos)
                found[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        return found;
    }

    void typeIntoHost(const std::string& keys)
    {
        session.run({ "xdotool", "search", "--onlyvisible", "--name", "^Plivox Desktop", "windowfocus", "--sync" });
        session.run({ "xdotool", "key", keys });
    }

    TestSession session;
    LoopbackPageServer server { s_remoteFrame };
    std::string bundle;
    std::unique_ptr<HostProcess> host;
};

TEST_F(BridgeEndToEnd, TrustedPageCallsEveryBoundMethod)
{
    ASSERT_TRUE(host->waitForLine("E2E done=", 60s)) << "the page did not finish its suite";
    auto found = results();
    const std::pair<const char*, const char*> expected[] = {
        { "ready", "\"file:\"" },
        { "keys", "52" },
        { "showPreferences", "\"undefined\"" },
        { "isDebugMode", "false" },
        { "verbose", "false" },
        { "sensitive", "false" },
        { "preferencesBefore", "\"undefined\"" },
        { "bigPreferences", "6291456" },
        { "setPreferences", "\"{\\\"a\\\":\\\"\u00e9\\\"}\"" },
        { "initialized", "\"undefined\"" },
        { "frontmost", "\"boolean\"" },
        { "clipboard", "\"undefined\"" },
        { "launchURL", "\"undefined\"" },
        { "localized", "\"OK\"" },
        { "base64", "\"h\u00e9llo\"" },
        { "avatarsCleared", "\"undefined\"" },
        { "badKinds", "\"survived\"" },
        { "badge", "\"undefined\"" },
        { "texts", "\"whole\"" },
        { "frame-blank", "\"undefined\"" },
        { "frame-bundle", "\"bundle:object\"" },
        { "frame-remote", "\"remote:undefined\"" },
    };
    for (auto& [name, value] : expected)
        EXPECT_EQ(found[name], value) << "step " << name;
    // The page's process claimed the page through the view, and no call of its waited in vain.
    EXPECT_EQ(host->linesContaining("shows the host's page").size(), 1u);
    EXPECT_TRUE(host->linesContaining("refused:").empty());

    EXPECT_TRUE(host->linesContaining("E2E hidden level").empty())
        << "levels 2 and 0 are not written outside debug mode";
    std::string clipboard;
    session.run({ "xclip", "-o", "-selection", "clipboard" }, &clipboard);
    EXPECT_EQ(clipboard, "clip \u2713 \"q\"");
    EXPECT_TRUE(X11Window::exists(session.display(), "Plivox Desktop (3)")) << "the badge label shows in the title";
    std::string preferences = readFile(session.root() + "/config/plivox-desktop/preferences.json");
    EXPECT_NE(preferences.find("\"Preferences\""), std::string::npos);

    // Debug mode reaches the page's next call: verbose logging follows it, sensitive stays off.
    typeIntoHost("ctrl+shift+d");
    ASSERT_TRUE(host->waitForLine("E2E debugNow=", 15s));
    EXPECT_EQ(results()["debugNow"], "[true,true,false]");
    EXPECT_TRUE(host->isRunning());
}

TEST_F(BridgeEndToEnd, KilledWebProcessIsLoggedAndThePageWorksAgain)
{
    ASSERT_TRUE(host->waitForLine("E2E done=", 60s));
    std::vector<int> webProcesses;
    ASSERT_TRUE(
        waitFor([&] { return !(webProcesses = descendantsNamed(host->pid(), "WebKitWebProces")).empty(); }, 10s));
    for (int pid : webProcesses)
        kill(pid, SIGKILL);
    ASSERT_TRUE(host->waitForLine("The web process crashed; reloading the page.", 20s));
    ASSERT_TRUE(waitFor([&] { return host->linesContaining("E2E done=").size() >= 2; }, 60s))
        << "the reloaded page did not run";
    auto found = results();
    EXPECT_EQ(found["preferencesBefore"], "\"{\\\"a\\\":\\\"\u00e9\\\"}\"")
        << "the stored value outlives the web process";
    EXPECT_EQ(found["keys"], "52");
    EXPECT_EQ(found["frame-remote"], "\"remote:undefined\"");
    // The replacement process claimed the page in its turn.
    EXPECT_EQ(host->linesContaining("shows the host's page").size(), 2u);
    EXPECT_TRUE(host->linesContaining("refused:").empty());
    EXPECT_TRUE(host->isRunning());
    EXPECT_EQ(host->terminate(), 0);
}

class BridgeNavigation : public BridgeEndToEnd {
protected:
    void SetUp() override
    {
        configuration = "var E2E_MODE = \"navigate\";\n";
        BridgeEndToEnd::SetUp();
    }
};

TEST_F(BridgeNavigation, MainFrameStaysOnTheBundlePage)
{
    ASSERT_TRUE(host->waitForLine("E2E done=", 60s));
    // The scripted click on a link had no press behind it: it opened nothing, and never loaded
    // in the view.
    ASSERT_TRUE(host->waitForLine("E2E stillHere=", 20s));
    EXPECT_EQ(results()["stillHere"], "\"file:\"");
    std::string refusal = "Refused to open http://127.0.0.1:" + std::to_string(server.port()) + "/external-link";
    // The refusal is the host's line, the page's report comes by another way: no order between them.
    EXPECT_TRUE(host->waitForLine(refusal, 20s)) << "the link was not refused";
    // The scripted move away is refused before it commits: the page stays as it was.
    ASSERT_TRUE(host->waitForLine("/moved-away in the main frame", 20s));
    EXPECT_EQ(host->linesContaining("E2E done=").size(), 1u) << "the root page was loaded again";
    EXPECT_TRUE(host->linesContaining("left the bundle's page").empty());
    for (auto& request : server.requests())
        EXPECT_EQ(request.find("/external-link"), std::string::npos) << "the view fetched the link: " << request;
    EXPECT_TRUE(host->isRunning());
}

// The page is inside a synchronous call when its process dies: the host answers into a closed
// connection, lives on and loads the page again in a new process.
class BridgeBusyPage : public BridgeEndToEnd {
protected:
    void SetUp() override
    {
        configuration = "var E2E_MODE = \"busy\";\n";
        BridgeEndToEnd::SetUp();
    }
};

TEST_F(BridgeBusyPage, WebProcessKilledInsideASynchronousCall)
{
    ASSERT_TRUE(host->waitForLine("E2E busy=", 60s));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(host->linesContaining("E2E busyEnd=").empty()) << "the calls ended before the process was killed";
    std::vector<int> webProcesses = descendantsNamed(host->pid(), "WebKitWebProces");
    ASSERT_FALSE(webProcesses.empty());
    for (int pid : webProcesses)
        kill(pid, SIGKILL);
    ASSERT_TRUE(host->waitForLine("The web process crashed; reloading the page.", 20s));
    ASSERT_TRUE(waitFor([&] { return host->linesContaining("E2E done=").size() >= 2; }, 60s))
        << "the reloaded page did not run";
    EXPECT_TRUE(host->linesContaining("E2E busyEnd=").empty());
    EXPECT_EQ(results()["setPreferences"], "\"{\\\"a\\\":\\\"\u00e9\\\"}\"")
        << "the reloaded page's calls are answered";
    // The preferences file holds one whole write, never a piece of one.
    std::string preferences = readFile(session.root() + "/config/plivox-desktop/preferences.json");
    EXPECT_EQ(preferences.rfind("{", 0), 0u);
    EXPECT_EQ(preferences.substr(preferences.size() - 2), "}\n");
    EXPECT_TRUE(host->isRunning());
}

} // namespace
