#include "desktop/DesktopIdleTime.h"
#include "desktop/MainLoopIdleClock.h"
#include "desktop/MutterIdleTime.h"
#include "desktop/UserActiveOrIdleNotifier.h"
#include "desktop/XScreenSaverIdleTime.h"

#include "CapturedLog.h"
#include "MainLoopTesting.h"
#include "TestSession.h"
#include "Waiting.h"
#include "util/GUniquePtr.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

class XServerIdleTime : public testing::Test {
protected:
    void SetUp() override
    {
        idleTime = XScreenSaverIdleTime::open(session.display());
        ASSERT_TRUE(idleTime) << "the virtual display has no screen-saver extension";
    }
    void input()
    {
        ASSERT_EQ(session.run({ "xdotool", "mousemove", "--sync", std::to_string(10 + ++m_moves), "10" }), 0);
    }

    TestSession session;
    std::unique_ptr<XScreenSaverIdleTime> idleTime;

private:
    int m_moves { 0 };
};

TEST_F(XServerIdleTime, GrowsWithoutInputAndRestartsWithIt)
{
    input();
    int64_t first = idleTime->systemIdleTimeMS();
    g_usleep(400 * 1000);
    int64_t later = idleTime->systemIdleTimeMS();
    EXPECT_GE(later - first, 350) << first << " then " << later;
    input();
    EXPECT_LT(idleTime->systemIdleTimeMS(), later);
}

// The combined notifier on the main loop's timers and the X server's idle time, with a
// threshold of 1.5 s: active at once, idle after the threshold, active again soon after input.
TEST_F(XServerIdleTime, ReportsIdleAndActiveOnTheMainLoop)
{
    MainLoopIdleClock clock;
    std::vector<std::pair<std::string, int64_t>> reports;
    auto report = [&](const char* what) { reports.push_back({ what, g_get_monotonic_time() / 1000 }); };
    input();
    int64_t start = g_get_monotonic_time() / 1000;
    auto notifier = UserActiveOrIdleNotifier::initWithIdleDuration(
        { clock, *idleTime }, 1500, 1000, [&] { report("idle"); }, [&] { report("active"); });
    ASSERT_EQ(reports.size(), 1u) << "reported before initWithIdleDuration returned";
    EXPECT_EQ(reports[0].first, "active");

    ASSERT_TRUE(runMainLoopUntil([&] { return reports.size() == 2; }, 5000));
    EXPECT_EQ(reports[1].first, "idle");
    EXPECT_GE(reports[1].second - start, 1450);
    EXPECT_TRUE(notifier->isWatchingForInput());

    g_usleep(300 * 1000);
    input();
    int64_t moved = g_get_monotonic_time() / 1000;
    ASSERT_TRUE(runMainLoopUntil([&] { return reports.size() == 3; }, 5000));
    EXPECT_EQ(reports[2].first, "active");
    EXPECT_LE(reports[2].second - moved, 1300) << "a return is seen at the next poll";
    EXPECT_TRUE(notifier->isWatchingForIdleness());
    notifier->stop();
}

// A stand-in for the compositor's idle monitor on the session's bus.
class CompositorIdleMonitor : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::string> environment = session.environment();
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const char* argv[] = { "/usr/bin/python3", "-m", "dbusmock", "org.gnome.Mutter.IdleMonitor",
            "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", nullptr };
        GUniquePtr<GError> error;
        ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), envp.data(),
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr, &m_mock,
            &GOutPtr(error)))
            << error->message;
        ASSERT_TRUE(waitFor(
            [&] {
                return session.run({ "gdbus", "call", "--session", "--dest", "org.gnome.Mutter.IdleMonitor",
                           "--object-path", "/org/gnome/Mutter/IdleMonitor/Core", "--method",
                           "org.freedesktop.DBus.Mock.AddMethod", "''", "'GetIdletime'", "''", "'t'", "'ret = 4242'" })
                    == 0;
            },
            20s));
        bus = adoptGRef(g_dbus_connection_new_for_address_sync(session.busAddress().c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &GOutPtr(error)));
        ASSERT_TRUE(bus) << error->message;
    }
    void TearDown() override { stopMock(); }
    void stopMock()
    {
        if (m_mock > 0) {
            kill(m_mock, SIGTERM);
            waitpid(m_mock, nullptr, 0);
            m_mock = 0;
        }
    }

    TestSession session;
    GRefPtr<GDBusConnection> bus;

private:
    GPid m_mock { 0 };
};

TEST_F(CompositorIdleMonitor, AnswersAndCountsAFailedCallAsInput)
{
    auto idleTime = MutterIdleTime::open(bus.get());
    ASSERT_TRUE(idleTime);
    EXPECT_EQ(idleTime->systemIdleTimeMS(), 4242);

    CapturedLog log;
    stopMock();
    EXPECT_EQ(idleTime->systemIdleTimeMS(), 0);
    EXPECT_EQ(idleTime->systemIdleTimeMS(), 0);
    EXPECT_EQ(log.count("idle monitor did not answer"), 1u) << "said once";
    EXPECT_FALSE(MutterIdleTime::open(bus.get())) << "nobody answers now";
}

// Which desktop the host runs on decides where the idle time comes from (without a display of
// the toolkit's own, as here, the environment says).
TEST_F(CompositorIdleMonitor, ChosenOnWaylandTheXServerOnX11)
{
    CapturedLog log;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), TRUE);
    g_setenv("DISPLAY", session.display().c_str(), TRUE);
    g_setenv("WAYLAND_DISPLAY", "wayland-test", TRUE);
    EXPECT_EQ(openDesktopIdleTime()->systemIdleTimeMS(), 4242);

    g_unsetenv("WAYLAND_DISPLAY");
    auto x11 = openDesktopIdleTime();
    g_usleep(300 * 1000);
    int64_t idle = x11->systemIdleTimeMS();
    EXPECT_GE(idle, 300);
    EXPECT_NE(idle, 4242);

    g_unsetenv("DISPLAY");
    EXPECT_EQ(openDesktopIdleTime()->systemIdleTimeMS(), 0);
    EXPECT_EQ(log.count("the user is always reported active"), 1u);
}

} // namespace
