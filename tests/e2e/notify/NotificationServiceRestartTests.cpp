// The real host with alerts on screen while our notification service is killed and a new one
// started in the case's session: the alerts still pending appear on the new service, pressing
// their buttons and those of new alerts reaches the page once each, and nothing that nobody
// pressed (the old service's alerts, the host's own banner withdrawals) reaches it.
#include "HostProcess.h"
#include "MockNotificationService.h"
#include "TestSession.h"
#include "Waiting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

using namespace std::chrono_literals;

namespace {

std::set<std::string> shownSubtitles(MockNotificationService& service)
{
    std::set<std::string> shown;
    for (auto& notification : service.shown())
        shown.insert(notification.body.substr(0, notification.body.find('\n')));
    return shown;
}

} // namespace

TEST(NotificationServiceRestartEndToEnd, OnlyWhatWasPressedOnTheNewServiceReachesThePage)
{
    TestSession session;
    std::string bundle = session.makeBundle("tests/e2e/notify/pages-restart");
    MockNotificationService service(session.busAddress());
    HostProcess host(session, HostProcess::Options { .resources = bundle });
    ASSERT_TRUE(host.waitForLine("E2E shown: true", 30s));
    const std::set<std::string> pending { "Ann 1", "Ann 2", "Ann 3" };
    ASSERT_TRUE(waitFor([&] { return shownSubtitles(service) == pending; }, 20s));

    // The new service numbers its notifications from 1 again.
    service.stop();
    service.start();
    ASSERT_TRUE(waitFor([&] { return shownSubtitles(service) == pending; }, 20s))
        << "the pending alerts were not shown on the new service";

    // Each accepted chat raises another one and a banner.
    for (auto& shown : service.shown())
        service.invokeAction(shown.id, "action");
    const std::set<std::string> raised { "Ann 11", "Ann 12", "Ann 13" };
    ASSERT_TRUE(waitFor([&] { return shownSubtitles(service) == raised; }, 20s))
        << "the new alerts did not replace the answered ones (the banners go after five seconds)";
    for (auto& shown : service.shown())
        service.invokeAction(shown.id, "action");
    ASSERT_TRUE(waitFor([&] { return host.linesContaining("E2E acceptChat: ").size() >= 6; }, 20s));
    ASSERT_TRUE(waitFor([&] { return service.shown().empty(); }, 20s));

    std::multiset<std::string> accepted;
    for (auto& line : host.linesContaining("E2E acceptChat: "))
        accepted.insert(line.substr(line.find("E2E acceptChat: ")));
    EXPECT_THAT(accepted,
        testing::UnorderedElementsAre(R"(E2E acceptChat: ["acct","1"])", R"(E2E acceptChat: ["acct","2"])",
            R"(E2E acceptChat: ["acct","3"])", R"(E2E acceptChat: ["acct","11"])", R"(E2E acceptChat: ["acct","12"])",
            R"(E2E acceptChat: ["acct","13"])"));
    EXPECT_TRUE(host.linesContaining("E2E declineChat").empty());
    EXPECT_TRUE(host.linesContaining("E2E exception").empty());
}
