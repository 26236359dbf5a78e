// The user's session bus stops and a new one starts at the same address while the host runs.
#include "HostProcess.h"
#include "TestSession.h"
#include "Waiting.h"
#include "X11Window.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SessionBusRestart, TheHostLivesAndItsPageIsStillAnswered)
{
    TestSession session;
    HostProcess host(session, { .resources = session.makeBundle("tests/e2e/app/pages/ticking") });
    ASSERT_TRUE(host.waitForLine("E2E tick=2 ", 60s));

    session.restartBus();
    size_t before = host.linesContaining("E2E tick=").size();
    EXPECT_TRUE(waitFor([&] { return host.linesContaining("E2E tick=").size() >= before + 8; }, 20s))
        << "the page's calls were not answered after the bus restarted";
    EXPECT_EQ(host.linesContaining("debug=false").size(), host.linesContaining("E2E tick=").size());
    EXPECT_TRUE(host.isRunning());
    EXPECT_TRUE(X11Window::exists(session.display(), "Plivox Desktop"));
    EXPECT_EQ(host.terminate(), 0);
}
