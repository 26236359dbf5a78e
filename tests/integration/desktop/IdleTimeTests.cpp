#include "desktop/DesktopIdleTime.h"
#include "desktop/ExtIdleNotifyIdleTime.h"
#include "desktop/MainLoopIdleClock.h"
#include "desktop/MutterIdleTime.h"
#include "desktop/UserActiveOrIdleNotifier.h"
#include "desktop/UserIdleRegistration.h"
#include "desktop/XScreenSaverIdleTime.h"
#include "script/ScriptRunner.h"

#include "CapturedLog.h"
#include "HeadlessCompositor.h"
#include "KWinUserActivity.h"
#include "MainLoopTesting.h"
#include "TestSession.h"
#include "Waiting.h"
#include "util/GUniquePtr.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

// What the source answers, once the main loop has brought the answer; -1 for a failed query.
int64_t idleTimeOf(SystemIdleTime& source)
{
    std::optional<std::optional<int64_t>> answer;
    source.queryIdleTime([&](std::optional<int64_t> idle) { answer = idle; });
    EXPECT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, 10000)) << "no answer";
    return answer && *answer ? **answer : -1;
}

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
    int64_t first = idleTimeOf(*idleTime);
    g_usleep(400 * 1000);
    int64_t later = idleTimeOf(*idleTime);
    EXPECT_GE(later - first, 350) << first << " then " << later;
    input();
    int64_t after = idleTimeOf(*idleTime);
    EXPECT_GE(after, 0);
    EXPECT_LT(after, later);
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

// A stand-in for the compositor's idle monitor on the session's bus, which tells an idle time
// of 4242 ms unless the case says otherwise.
class CompositorIdleMonitor : public testing::Test {
protected:
    void SetUp() override
    {
        startMock(4242);
        GUniquePtr<GError> error;
        bus = adoptGRef(g_dbus_connection_new_for_address_sync(session.busAddress().c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &GOutPtr(error)));
        ASSERT_TRUE(bus) << error->message;
    }
    void TearDown() override { stopMock(); }
    void startMock(int64_t idleMS)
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
        std::string code = "'ret = " + std::to_string(idleMS) + "'";
        ASSERT_TRUE(waitFor(
            [&] {
                return session.run({ "gdbus", "call", "--session", "--dest", "org.gnome.Mutter.IdleMonitor",
                           "--object-path", "/org/gnome/Mutter/IdleMonitor/Core", "--method",
                           "org.freedesktop.DBus.Mock.AddMethod", "''", "'GetIdletime'", "''", "'t'", code })
                    == 0;
            },
            20s));
    }
    void stopMock()
    {
        if (m_mock > 0) {
            kill(m_mock, SIGCONT);
            kill(m_mock, SIGTERM);
            waitpid(m_mock, nullptr, 0);
            m_mock = 0;
        }
    }
    void freezeMock(bool frozen) { kill(m_mock, frozen ? SIGSTOP : SIGCONT); }

    TestSession session;
    GRefPtr<GDBusConnection> bus;

private:
    GPid m_mock { 0 };
};

// A failed call answers nothing (it is no input), said once in the log for each run of
// failures.
TEST_F(CompositorIdleMonitor, AnswersAndAFailedCallIsNoAnswer)
{
    auto idleTime = MutterIdleTime::open(bus.get());
    ASSERT_TRUE(idleTime);
    EXPECT_EQ(idleTimeOf(*idleTime), 4242);

    CapturedLog log;
    stopMock();
    EXPECT_EQ(idleTimeOf(*idleTime), -1);
    EXPECT_EQ(idleTimeOf(*idleTime), -1);
    EXPECT_EQ(log.count("idle monitor did not answer"), 1u) << "said once";
    EXPECT_FALSE(MutterIdleTime::open(bus.get())) << "nobody answers now";

    startMock(4242);
    EXPECT_EQ(idleTimeOf(*idleTime), 4242);
    stopMock();
    EXPECT_EQ(idleTimeOf(*idleTime), -1);
    EXPECT_EQ(log.count("idle monitor did not answer"), 2u) << "said again after an answer";
}

// The main thread never waits for the compositor: a frozen one gets no answer in, the loop
// runs on, and the call ends as a failure.
TEST_F(CompositorIdleMonitor, AFrozenCompositorHoldsNothingUp)
{
    auto idleTime = MutterIdleTime::open(bus.get());
    ASSERT_TRUE(idleTime);
    freezeMock(true);
    std::optional<std::optional<int64_t>> answer;
    idleTime->queryIdleTime([&](std::optional<int64_t> idle) { answer = idle; });
    EXPECT_FALSE(answer) << "the question returned before the answer";
    bool looped = false;
    g_idle_add_once([](gpointer data) { *static_cast<bool*>(data) = true; }, &looped);
    ASSERT_TRUE(runMainLoopUntil([&] { return looped; }));
    ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);

    freezeMock(false);
    EXPECT_EQ(idleTimeOf(*idleTime), 4242);
}

// While the user is away, a compositor that stops answering, or freezes, is no return: the
// page hears nothing until it answers again, and then what it answers.
// The stand-in has no watches, so its idle time is polled as a source without them is.
TEST_F(CompositorIdleMonitor, NoFalseReturnWhileTheMonitorFailsOrFreezes)
{
    stopMock();
    startMock(600000);
    auto idleTime = MutterIdleTime::open(bus.get());
    ASSERT_TRUE(idleTime);
    struct QueriedOnly final : SystemIdleTime {
        explicit QueriedOnly(SystemIdleTime& source)
            : source(source)
        {
        }
        void queryIdleTime(Answer answer) override { source.queryIdleTime(std::move(answer)); }
        SystemIdleTime& source;
    } polled(*idleTime);
    MainLoopIdleClock clock;
    std::vector<std::string> reports;
    auto notifier = UserActiveOrIdleNotifier::initWithIdleDuration(
        { clock, polled }, 1500, 1000, [&] { reports.push_back("idle"); }, [&] { reports.push_back("active"); });
    ASSERT_TRUE(runMainLoopUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(reports, std::vector<std::string> { "idle" });

    // Frozen for a few polls, then gone for a few more.
    CapturedLog log;
    freezeMock(true);
    ASSERT_TRUE(runMainLoopUntil([&] { return log.contains("idle monitor did not answer"); }));
    runMainLoopUntil([] { return false; }, 2500);
    stopMock();
    runMainLoopUntil([] { return false; }, 2500);
    EXPECT_EQ(reports, std::vector<std::string> { "idle" }) << "no return while nobody answers";

    startMock(0);
    ASSERT_TRUE(runMainLoopUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports.back(), "active");
    notifier->stop();
}

// Which desktop the host runs on decides where the idle time comes from (without a display of
// the toolkit's own, as here, the environment says).
TEST_F(CompositorIdleMonitor, ChosenOnWaylandTheXServerOnX11)
{
    CapturedLog log;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), TRUE);
    g_setenv("DISPLAY", session.display().c_str(), TRUE);
    g_setenv("WAYLAND_DISPLAY", "wayland-test", TRUE);
    EXPECT_EQ(idleTimeOf(*openDesktopIdleTime()), 4242);

    g_unsetenv("WAYLAND_DISPLAY");
    auto x11 = openDesktopIdleTime();
    g_usleep(300 * 1000);
    int64_t idle = idleTimeOf(*x11);
    EXPECT_GE(idle, 300);
    EXPECT_NE(idle, 4242);

    g_unsetenv("DISPLAY");
    EXPECT_EQ(idleTimeOf(*openDesktopIdleTime()), 0);
    EXPECT_EQ(log.count("the user is always reported active"), 1u);
}

// GNOME's real compositor, headless in the session, with its idle monitor's watches; its
// debug ResetIdletime stands for input. A "minute" of the page is 1.5 s here.
// A real compositor's idle detection, as the page hears it: each report the detection runs is
// kept as "idle" or "active".
class CompositorIdleReports : public testing::Test, public ScriptRunner {
protected:
    static constexpr int64_t minuteMS = 1500;

    void runScript(std::string code, std::string) override
    {
        reports.push_back(code == "pd.htmlApp.onUserIdle();" ? "idle"
                : code == "pd.htmlApp.onUserActive();"       ? "active"
                                                             : code);
    }

    bool reportsReach(size_t count, int timeoutMS = 15000)
    {
        return runMainLoopUntil([&] { return reports.size() >= count; }, timeoutMS);
    }

    // Input at the compositor, as the user's.
    virtual void input() = 0;

    // Two rounds of input after the first idle report: each brings "active" once, then "idle"
    // at the threshold.
    void expectTwoRoundsOfActiveThenIdle()
    {
        for (int round = 0; round < 2; ++round) {
            input();
            // The next idle report closes the round: a second "active" would come before it.
            ASSERT_TRUE(reportsReach(reports.size() + 2)) << "round " << round;
            EXPECT_EQ(reports[reports.size() - 2], "active") << "round " << round;
            EXPECT_EQ(reports.back(), "idle") << "round " << round;
        }
    }

    std::vector<std::string> reports;
};

class RealMutterIdleMonitor : public CompositorIdleReports {
protected:
    void SetUp() override
    {
        compositor = std::make_unique<HeadlessCompositor>(
            HeadlessCompositor::Kind::Mutter, session.environment(), "wayland-idle-test");
        ASSERT_TRUE(compositor->ready()) << compositor->failure();
        GUniquePtr<GError> error;
        bus = adoptGRef(g_dbus_connection_new_for_address_sync(session.busAddress().c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &GOutPtr(error)));
        ASSERT_TRUE(bus) << error->message;
        // Counts the watches the compositor fires at this connection, whoever asks for them.
        g_dbus_connection_add_filter(bus.get(), countFired, &m_fired, nullptr);
        idleTime = MutterIdleTime::open(bus.get());
        ASSERT_TRUE(idleTime);
        ASSERT_TRUE(idleTime->watches());
    }

    void input() override
    {
        ASSERT_EQ(session.run({ "gdbus", "call", "--session", "--dest", "org.gnome.Mutter.IdleMonitor", "--object-path",
                      "/org/gnome/Mutter/IdleMonitor/Core", "--method", "org.gnome.Mutter.IdleMonitor.ResetIdletime" }),
            0);
    }
    int fired() const { return m_fired; }

    static GDBusMessage* countFired(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer count)
    {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL
            && !g_strcmp0(g_dbus_message_get_member(message), "WatchFired"))
            g_atomic_int_inc(static_cast<int*>(count));
        return message;
    }

    TestSession session;
    std::unique_ptr<HeadlessCompositor> compositor;
    GRefPtr<GDBusConnection> bus;
    std::unique_ptr<MutterIdleTime> idleTime;
    MainLoopIdleClock clock;

private:
    int m_fired { 0 };
};

// No input: idle at the threshold; input: "active" once, then idle again at the threshold. No
// timer runs meanwhile: the compositor's watches wake the detection.
TEST_F(RealMutterIdleMonitor, IdleAtTheThresholdActiveOnceAtInput)
{
    UserIdleRegistration registration({ clock, *idleTime }, *this, minuteMS);
    input();
    registration.registerUserIdleOrActiveSettings(1);
    ASSERT_TRUE(reportsReach(2));
    EXPECT_EQ(reports, (std::vector<std::string> { "active", "idle" }));
    EXPECT_TRUE(registration.idleNotifier()->isUsingSourceWatch());
    EXPECT_TRUE(registration.idleNotifier()->isWatchingForInput());

    ASSERT_NO_FATAL_FAILURE(expectTwoRoundsOfActiveThenIdle());
    EXPECT_EQ(reports.size(), 6u);
}

// A new registration removes the old one's watch from the compositor: the short threshold's
// watch never fires at this connection once the long one replaced it.
TEST_F(RealMutterIdleMonitor, WatchesRemovedWhenTheRegistrationChanges)
{
    UserIdleRegistration registration({ clock, *idleTime }, *this, minuteMS);
    input();
    registration.registerUserIdleOrActiveSettings(1);
    ASSERT_TRUE(reportsReach(1));
    // The first watch is removed as its add answers: it was replaced while on its way.
    registration.registerUserIdleOrActiveSettings(3);
    ASSERT_TRUE(reportsReach(3));
    EXPECT_EQ(reports, (std::vector<std::string> { "active", "active", "idle" }));
    EXPECT_EQ(fired(), 1) << "only the 4.5 s watch fired; the 1.5 s one was removed";

    // From idle, with the watches in place (a round trip after their adds): the active watch
    // goes with the registration.
    idleTimeOf(*idleTime);
    registration.registerUserIdleOrActiveSettings(2);
    ASSERT_TRUE(reportsReach(4));
    EXPECT_EQ(reports.back(), "idle");
    idleTimeOf(*idleTime);
    int before = fired();
    registration.registerUserIdleOrActiveSettings(100);
    ASSERT_TRUE(reportsReach(5));
    EXPECT_EQ(reports.back(), "active") << "idle 3 s is below the new threshold";
    input();
    input();
    // A round trip to the compositor after the inputs: any watch that fired has been seen.
    int64_t idle = idleTimeOf(*idleTime);
    EXPECT_LT(idle, 3000);
    // A stray watch would have fired by now; a second more gives a slow compositor its time.
    runMainLoopUntil([&] { return fired() != before; }, 1000);
    EXPECT_EQ(fired(), before) << "no watch of an old registration fired";
    EXPECT_EQ(reports.size(), 5u);
}

// The compositor restarts under the host: the watch is added again on the new one, whose
// signals are taken, and the detection goes on.
TEST_F(RealMutterIdleMonitor, WatchesFollowACompositorRestart)
{
    UserIdleRegistration registration({ clock, *idleTime }, *this, minuteMS);
    input();
    registration.registerUserIdleOrActiveSettings(2);
    ASSERT_TRUE(reportsReach(1));
    EXPECT_EQ(reports.back(), "active");
    compositor->restart();
    ASSERT_TRUE(compositor->ready()) << compositor->failure();
    ASSERT_TRUE(reportsReach(2)) << "the new compositor's watch fired";
    EXPECT_EQ(reports.back(), "idle");
    input();
    ASSERT_TRUE(reportsReach(3));
    EXPECT_EQ(reports.back(), "active");
}

// KDE's real compositor, headless in the session, with the toolkit's Wayland display on it: the
// standard idle notifications (KWin offers no GNOME idle monitor). Input comes from a second
// client through KDE's idle protocol, which KWin handles as input on the seat. A "minute" of
// the page is 1.5 s here.
class RealKWinIdleNotifications : public CompositorIdleReports {
protected:
    void SetUp() override
    {
        if (!g_file_test("/usr/bin/kwin_wayland", G_FILE_TEST_EXISTS))
            GTEST_SKIP() << "kwin_wayland is not installed";
        compositor = std::make_unique<HeadlessCompositor>(
            HeadlessCompositor::Kind::KWin, session.environment(), "wayland-kwin-idle-test");
        ASSERT_TRUE(compositor->ready()) << compositor->failure();
        std::string runtimeDir;
        for (auto& entry : session.environment()) {
            if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0)
                runtimeDir = entry.substr(strlen("XDG_RUNTIME_DIR="));
        }
        socket = runtimeDir + "/" + compositor->socketName();
        gdk_set_allowed_backends("wayland");
        display = gdk_display_open(socket.c_str());
        ASSERT_TRUE(display) << "the toolkit did not connect to KWin";
        activity = std::make_unique<KWinUserActivity>(socket);
        ASSERT_TRUE(activity->ready()) << "KWin offers no KDE idle protocol";
    }
    void TearDown() override
    {
        idleTime.reset();
        if (display)
            gdk_display_close(display);
    }

    void input() override { ASSERT_TRUE(activity->input()); }

    TestSession session;
    std::unique_ptr<HeadlessCompositor> compositor;
    std::string socket;
    GdkDisplay* display { nullptr };
    std::unique_ptr<KWinUserActivity> activity;
    std::unique_ptr<SystemIdleTime> idleTime;
    MainLoopIdleClock clock;
};

// No GNOME idle monitor on the bus: the host takes the compositor's idle notifications, with
// no log line about a missing source.
TEST_F(RealKWinIdleNotifications, ChosenWhereThereIsNoGnomeIdleMonitor)
{
    CapturedLog log;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), TRUE);
    idleTime = openDesktopIdleTime();
    ASSERT_TRUE(idleTime);
    EXPECT_TRUE(dynamic_cast<ExtIdleNotifyIdleTime*>(idleTime.get()));
    EXPECT_TRUE(idleTime->watches());
    EXPECT_EQ(log.count("the user is always reported active"), 0u);
}

// No input: idle at the threshold; input: "active" once, then idle again at the threshold. No
// timer runs meanwhile: the compositor's notifications wake the detection.
TEST_F(RealKWinIdleNotifications, IdleAtTheThresholdActiveOnceAtInput)
{
    idleTime = ExtIdleNotifyIdleTime::open(display);
    ASSERT_TRUE(idleTime) << "KWin offers no ext_idle_notifier_v1";
    UserIdleRegistration registration({ clock, *idleTime }, *this, minuteMS);
    input();
    registration.registerUserIdleOrActiveSettings(1);
    ASSERT_EQ(reports, std::vector<std::string> { "active" }) << "reported before the call returned";
    ASSERT_TRUE(reportsReach(2));
    EXPECT_EQ(reports, (std::vector<std::string> { "active", "idle" }));
    EXPECT_TRUE(registration.idleNotifier()->isUsingSourceWatch());
    EXPECT_TRUE(registration.idleNotifier()->isWatchingForInput());

    ASSERT_NO_FATAL_FAILURE(expectTwoRoundsOfActiveThenIdle());
    EXPECT_EQ(reports.size(), 6u);
}

} // namespace
