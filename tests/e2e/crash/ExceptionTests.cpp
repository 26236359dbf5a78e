// A page's exception in the real host: logged, reported to a local endpoint and shown in the alert,
// while the page's call returns undefined; the alert's exit button ends the host with status 1.
#include "HostProcess.h"
#include "LocalReportEndpoint.h"
#include "TestSession.h"
#include "Waiting.h"

#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

using namespace std::chrono_literals;

namespace {

constexpr const char* s_title = "Something went wrong";

// Starts a host per case whose crash reports go to a local endpoint. The host is declared last, so
// it is destroyed first, while the endpoint and the session still exist.
class PageExceptionEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        // The bundle must exist before the host starts, since its path is one of the host's
        // options. The endpoint is a member and already constructed here, so its address can go
        // into the environment.
        bundle = session.makeBundle("tests/e2e/crash/pages");
        host = std::make_unique<HostProcess>(session,
            HostProcess::Options { .resources = bundle,
                .environment = { "PLIVOX_CRASH_REPORT_ENDPOINT=" + endpoint.url(),
                    "PLIVOX_CRASH_REPORT_API_KEY=0123456789abcdef0123456789abcdef" } });
    }

    void TearDown() override
    {
        // Prints the host's console only for a failed case; the pointer is tested because SetUp
        // may have ended before creating the host.
        if (HasFailure() && host) {
            for (const auto& line : host->lines())
                std::cerr << "host: " << line << "\n";
        }
    }

    // The alert's geometry: "x y width height", empty when it is not shown.
    std::vector<int> alertGeometry()
    {
        std::string out;
        session.run({ "xdotool", "search", "--onlyvisible", "--name", std::string("^") + s_title + "$",
                        "getwindowgeometry", "--shell" },
            &out);
        // The width stays -1 when the search finds no window, and the function then returns an
        // empty vector. Output of X=100, Y=50, WIDTH=400 and HEIGHT=200 gives {100, 50, 400, 200}.
        std::vector<int> values(4, -1);
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            for (auto [key, index] : { std::pair { "X=", 0 }, { "Y=", 1 }, { "WIDTH=", 2 }, { "HEIGHT=", 3 } })
                if (line.rfind(key, 0) == 0)
                    values[size_t(index)] = std::atoi(line.c_str() + strlen(key));
        }
        return values[2] > 0 ? values : std::vector<int> {};
    }

    // Clicks a point of the alert's bottom row: the exit button is on the left, OK on the right.
    void clickAlertButton(double across)
    {
        // For an alert at {100, 50, 400, 200}, across = 0.75 clicks x = 100 + 300 = 400 and y = 50
        // + 200 - 18 = 232. A fatal assertion here leaves only this helper; the calling test goes
        // on.
        auto geometry = alertGeometry();
        ASSERT_FALSE(geometry.empty()) << "no alert";
        int x = geometry[0] + int(geometry[2] * across);
        int y = geometry[1] + geometry[3] - 18;
        session.run({ "xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1" });
    }

    std::string logText() { return readFile(session.home() + "/Plivox Desktop.log"); }

    TestSession session;
    LocalReportEndpoint endpoint;
    std::string bundle;
    std::unique_ptr<HostProcess> host;
};

TEST_F(PageExceptionEndToEnd, TheExceptionIsLoggedAndReportedAndThePagesCallReturns)
{
    ASSERT_TRUE(host->waitForLine("handleJavascriptException: {")) << "the exception never reached the host";
    ASSERT_TRUE(waitFor([&] { return !alertGeometry().empty(); }, 20s)) << "no alert";
    // The report arrives independently of the alert, so it gets its own wait; without it, taking
    // the first request below could index an empty list.
    ASSERT_TRUE(waitFor([&] { return !endpoint.requests().empty(); }, 20s)) << "no report reached the endpoint";

    std::string body = endpoint.requests()[0].body;
    EXPECT_NE(body.find("\"errorClass\":\"JSException: null is not an object"), std::string::npos) << body;
    EXPECT_NE(body.find("JSThrownException: {"), std::string::npos) << "the dump travels as JSExceptionInfo";
    EXPECT_NE(body.find("E2E breadcrumb before the exception"), std::string::npos);
    EXPECT_NE(body.find("__PD_AppLifetime"), std::string::npos);
    // The cyclic, 10,000-deep and 5 MB parts of the description arrive cut to size.
    EXPECT_LT(body.size(), 1024u * 1024);
    EXPECT_NE(body.find("bytes in all"), std::string::npos);

    clickAlertButton(0.75); // OK: go on
    auto returned = host->waitForLine("E2E handleJavascriptException returned: ");
    // On failure the message lists what the page caught, which tells a call that threw from one
    // that never came back.
    ASSERT_TRUE(returned) << testing::PrintToString(host->linesContaining("E2E page caught"));
    EXPECT_NE(returned->find("returned: undefined"), std::string::npos) << *returned;
    EXPECT_TRUE(host->linesContaining("E2E page caught").empty()) << "the call threw into the page";

    std::string log = logText();
    EXPECT_NE(log.find("\tcontextDescription: \"refreshing the chat list\","), std::string::npos);
    EXPECT_NE(log.find("PD's global before-notify hook handling {"), std::string::npos);
    EXPECT_TRUE(host->isRunning()) << "going on keeps the host running";
}

TEST_F(PageExceptionEndToEnd, TheAlertsExitButtonEndsTheHostWithStatusOne)
{
    ASSERT_TRUE(waitFor([&] { return !alertGeometry().empty(); }, 30s)) << "no alert";
    // A quarter of the way across falls in the left half, where the exit button is.
    clickAlertButton(0.25);
    EXPECT_EQ(host->waitForExit(20s), 1);
    std::string log = logText();
    // Strips trailing line ends so that the comparison below sees the last written text. On
    // failure only the final 400 characters are shown.
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r'))
        log.pop_back();
    EXPECT_TRUE(log.ends_with("Log shutting down.")) << log.substr(log.size() > 400 ? log.size() - 400 : 0);
}

} // namespace
