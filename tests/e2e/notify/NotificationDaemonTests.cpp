// Notifications from the real host on a notification daemon that Debian ships and that draws
// buttons, under the case's virtual display: the incoming chat appears with its buttons, a real
// click on "Accept" reaches pd.htmlApp.acceptChat once.
#include "HostProcess.h"
#include "TestSession.h"
#include "Waiting.h"

#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* s_daemon = "/usr/lib/notification-daemon/notification-daemon";

class NotificationDaemonEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(s_daemon))
            GTEST_SKIP() << "notification-daemon is not installed (scripts/setup-deps.sh installs it)";
        bundle = session.makeBundle("tests/e2e/notify/pages");

        ASSERT_GT(session.start({ s_daemon }), 0) << "notification-daemon did not start";
        ASSERT_TRUE(waitFor(
            [&] {
                return session.run({ "gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                           "--object-path", "/org/freedesktop/Notifications", "--method",
                           "org.freedesktop.Notifications.GetCapabilities" })
                    == 0;
            },
            20s));
        host = std::make_unique<HostProcess>(session, HostProcess::Options { .resources = bundle });
    }

    // The host ends before the daemon, which the session ends.
    void TearDown() override { host.reset(); }

    // The daemon's notification window, once one shows.
    std::string notificationWindow()
    {
        std::string window;
        waitFor(
            [&] {
                std::string found;
                session.run({ "xdotool", "search", "--onlyvisible", "--name", "^Notification$" }, &found);
                std::istringstream lines(found);
                std::getline(lines, window);
                return !window.empty();
            },
            20s);
        return window;
    }

    TestSession session;
    std::string bundle;
    std::unique_ptr<HostProcess> host;
};

} // namespace

TEST_F(NotificationDaemonEndToEnd, ClickingAcceptReachesThePageOnce)
{
    ASSERT_TRUE(host->waitForLine("E2E shown: true", 30s));
    std::string chat = notificationWindow();
    if (chat.empty()) {
        std::string windows;
        session.run({ "xdotool", "search", "--name", "." }, &windows);
        for (auto& line : host->lines())
            std::cerr << "host: " << line << "\n";
        std::cerr << "windows: " << windows << "\n";
    }
    ASSERT_FALSE(chat.empty()) << "no notification window appeared";
    std::string screenshot = session.root() + "/notification.png";
    EXPECT_EQ(session.run({ "import", "-window", "root", screenshot }), 0);
    EXPECT_GT(fs::file_size(screenshot), 0u);

    // The daemon lays its buttons out at the bottom right of its 400-pixel window: "Accept",
    // then "Decline".
    ASSERT_EQ(session.run({ "xdotool", "mousemove", "--window", chat, "247", "87", "click", "1" }), 0);
    auto accepted = host->waitForLine("E2E acceptChat: ", 20s);
    ASSERT_TRUE(accepted) << "the click did not reach the page";
    EXPECT_NE(accepted->find(R"(["acct \"q\"\\","42\nx"])"), std::string::npos) << *accepted;

    // The marker banner answers a click on its body only after everything before it was handled.
    std::string marker;
    ASSERT_TRUE(waitFor(
        [&] {
            marker = notificationWindow();
            return !marker.empty() && marker != chat;
        },
        20s));
    ASSERT_EQ(session.run({ "xdotool", "mousemove", "--window", marker, "100", "40", "click", "1" }), 0);
    ASSERT_TRUE(host->waitForLine("E2E gotoVisitor: ", 20s));
    EXPECT_EQ(host->linesContaining("E2E acceptChat: ").size(), 1u);
    EXPECT_TRUE(host->linesContaining("E2E declineChat").empty());
}
