// The notification service killed and restarted, or stopped and resumed, under a running host:
// only what the user pressed on the service that shows it reaches the page, what the page still
// waits for is shown again, and the host's main loop never waits for the service.
#include "NotificationServiceTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

std::string chatBody(const std::string& chat)
{
    return "Ann " + chat + "\nAnn " + chat + " would like to chat (acct).";
}

class NotificationServiceChangeTest : public NotificationServiceTest {
protected:
    void raiseChat(const std::string& chat)
    {
        pageCalls("displayIncomingChatNotification", { "acct", chat, "Ann " + chat, "" });
    }

    void pressActionOnEverything()
    {
        for (auto& shown : service->shown())
            service->invokeAction(shown.id, "action");
    }
};

TEST_F(NotificationServiceChangeTest, AfterARestartOnlyWhatWasPressedOnTheNewServiceReachesThePage)
{
    startHost();
    for (const char* chat : { "1", "2", "3" })
        raiseChat(chat);
    ASSERT_EQ(waitForBodies({ chatBody("1"), chatBody("2"), chatBody("3") }).size(), 3u);

    // The new service numbers its notifications from 1 again.
    service->stop();
    service->start();
    EXPECT_EQ(waitForBodies({ chatBody("1"), chatBody("2"), chatBody("3") }).size(), 3u)
        << "the alerts still pending were not shown again";
    for (const char* chat : { "11", "12", "13" })
        raiseChat(chat);
    pageCalls("displayNewVisitorNotification", { "acct", "", "v7", "Vic" });
    waitForBodies({ chatBody("1"), chatBody("2"), chatBody("3"), chatBody("11"), chatBody("12"), chatBody("13"),
        "Vic\nVic is visiting your website (acct)." });
    // The host's own banner withdrawal closes a number that the old service had given too.
    timers.advance(5s);
    waitForBodies({ chatBody("1"), chatBody("2"), chatBody("3"), chatBody("11"), chatBody("12"), chatBody("13") });

    pressActionOnEverything();
    runMainLoopUntil([&] { return commands.sent.size() >= 6; });
    settle(service->bus());
    EXPECT_THAT(commands.sent,
        UnorderedElementsAre("acceptChat(acct, 1)", "acceptChat(acct, 2)", "acceptChat(acct, 3)",
            "acceptChat(acct, 11)", "acceptChat(acct, 12)", "acceptChat(acct, 13)"));
    EXPECT_TRUE(service->shown().empty());
    EXPECT_EQ(presenter->recordCount(), 0u);
}

TEST_F(NotificationServiceChangeTest, AnAlertRaisedWhileNoServiceRunsIsShownWhenOneStarts)
{
    startHost();
    raiseChat("1");
    waitForBodies({ chatBody("1") });
    service->stop();
    settle(service->bus());
    raiseChat("7");

    service->start();
    ASSERT_THAT(waitForBodies({ chatBody("1"), chatBody("7") }), ElementsAre(chatBody("1"), chatBody("7")));
    pressActionOnEverything();
    runMainLoopUntil([&] { return commands.sent.size() >= 2; });
    settle(service->bus());
    EXPECT_THAT(commands.sent, UnorderedElementsAre("acceptChat(acct, 1)", "acceptChat(acct, 7)"));
}

// The main loop's own timer resumes the service: a call that waited for the service's answer
// would wait for ever (or for the bus's time limit) and the service would stay stopped.
class ResumeAfterTicks {
public:
    ResumeAfterTicks(MockNotificationService& service, int ticks)
        : m_service(service)
        , m_remaining(ticks)
    {
        m_source = g_timeout_add(20, onTick, this);
    }
    ~ResumeAfterTicks()
    {
        if (m_source)
            g_source_remove(m_source);
    }
    bool resumed() const { return m_source == 0; }

private:
    static gboolean onTick(gpointer data)
    {
        auto* self = static_cast<ResumeAfterTicks*>(data);
        if (--self->m_remaining > 0)
            return G_SOURCE_CONTINUE;
        self->m_service.thaw();
        self->m_source = 0;
        return G_SOURCE_REMOVE;
    }

    MockNotificationService& m_service;
    int m_remaining;
    guint m_source { 0 };
};

TEST_F(NotificationServiceChangeTest, AStoppedServiceNeverHoldsTheMainLoopAndItsLateAnswersAreHandled)
{
    startHost();
    raiseChat("1");
    waitForBodies({ chatBody("1") });

    service->freeze();
    ResumeAfterTicks resume(*service, 10);
    raiseChat("2");
    raiseChat("3");
    pageCalls("removeNotificationsForAccountAndChat", { "acct", "3" });
    pageCalls("removeNotificationsForAccountAndChat", { "acct", "1" });
    ASSERT_TRUE(runMainLoopUntil([&] { return resume.resumed(); }));

    // What arrives late is tracked: the alert still raised stays and its button works; what the
    // page withdrew meanwhile leaves the screen.
    auto bodies = waitForBodies({ chatBody("2") });
    ASSERT_THAT(bodies, ElementsAre(chatBody("2")));
    pressActionOnEverything();
    runMainLoopUntil([&] { return !commands.sent.empty(); });
    settle(service->bus());
    EXPECT_THAT(commands.sent, ElementsAre("acceptChat(acct, 2)"));
    EXPECT_TRUE(service->shown().empty());
}

} // namespace
