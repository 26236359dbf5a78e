// Notifications from a page in the real host, on our notification service in the case's own
// session: the page raises an incoming chat, the service's action button is pressed, and
// pd.htmlApp.acceptChat receives the account and the chat exactly once.
#include "HostProcess.h"
#include "MockNotificationService.h"
#include "TestSession.h"
#include "Waiting.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class NotificationsEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        bundle = session.makeBundle("tests/e2e/notify/pages");
        // The service is there before the page raises anything.
        service = std::make_unique<MockNotificationService>(session.busAddress());
        host = std::make_unique<HostProcess>(session, HostProcess::Options { .resources = bundle });
    }

    std::optional<MockNotificationService::Shown> waitForShown(const std::string& summary)
    {
        std::optional<MockNotificationService::Shown> found;
        waitFor(
            [&] {
                for (auto& shown : service->shown()) {
                    if (shown.summary == summary)
                        found = shown;
                }
                return found.has_value();
            },
            20s);
        return found;
    }

    TestSession session;
    std::string bundle;
    std::unique_ptr<MockNotificationService> service;
    std::unique_ptr<HostProcess> host;
};

} // namespace

TEST_F(NotificationsEndToEnd, TheActionButtonReachesThePageOnce)
{
    ASSERT_TRUE(host->waitForLine("E2E shown: true", 30s));
    auto chat = waitForShown("New chat request");
    ASSERT_TRUE(chat);
    EXPECT_THAT(chat->actions, testing::ElementsAre("default", "Open", "action", "Accept", "other", "Decline"));

    service->invokeAction(chat->id, "action");
    auto accepted = host->waitForLine("E2E acceptChat: ", 20s);
    ASSERT_TRUE(accepted);
    EXPECT_NE(accepted->find(R"(["acct \"q\"\\","42\nx"])"), std::string::npos) << *accepted;

    // Pressing the marker's body answers only after everything before it was handled.
    auto marker = waitForShown("New visitor");
    ASSERT_TRUE(marker);
    service->invokeAction(marker->id, "default");
    ASSERT_TRUE(host->waitForLine("E2E gotoVisitor: ", 20s));
    EXPECT_EQ(host->linesContaining("E2E acceptChat: ").size(), 1u);
    EXPECT_TRUE(host->linesContaining("E2E declineChat").empty());
    EXPECT_TRUE(host->linesContaining("E2E gotoChat").empty());
    EXPECT_TRUE(host->linesContaining("E2E exception").empty());
}
