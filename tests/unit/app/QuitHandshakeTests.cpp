// The quit handshake against a fake page: what each quit request does in each state, and what
// the page's confirmation sets off.
#include "app/QuitHandshake.h"

#include "CapturedLog.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct FakePage {
    bool ready { false };
    std::vector<std::string> calls; // every step of the handshake, in order

    QuitHandshake::Steps steps()
    {
        return {
            .pageIsReady = [this] { return ready; },
            .sendShutdown = [this] { calls.push_back("pd.htmlApp.shutdown()"); },
            .withdrawNotifications = [this] { calls.push_back("withdraw notifications"); },
            .clearAvatarCache = [this] { calls.push_back("clear avatar cache"); },
            .confirmQuit = [this] { calls.push_back("confirm quit"); },
        };
    }
};

using Calls = std::vector<std::string>;

TEST(QuitHandshake, APageThatIsNotReadyQuitsAtOnceWithoutClearing)
{
    FakePage page;
    QuitHandshake handshake(page.steps());
    EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Now);
    EXPECT_EQ(handshake.state(), QuitHandshake::State::Ended);
    EXPECT_EQ(page.calls, Calls {}) << "no shutdown command, no clearing: the page had nothing to lose";
}

TEST(QuitHandshake, AReadyPageIsAskedOnceAndTheHostWaitsWithoutATimeLimit)
{
    CapturedLog log;
    FakePage page { .ready = true };
    QuitHandshake handshake(page.steps());
    EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    EXPECT_EQ(handshake.state(), QuitHandshake::State::WaitingForPage);
    EXPECT_EQ(page.calls, Calls { "pd.htmlApp.shutdown()" });
    EXPECT_TRUE(log.contains("waiting for the page")) << "the log says why the host is still running";

    // The close button, Ctrl+Q and SIGTERM again: the page already has the command.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    EXPECT_EQ(page.calls, Calls { "pd.htmlApp.shutdown()" });
    EXPECT_EQ(handshake.state(), QuitHandshake::State::WaitingForPage);
}

TEST(QuitHandshake, TheConfirmationWithdrawsClearsAndQuitsInThatOrder)
{
    FakePage page { .ready = true };
    QuitHandshake handshake(page.steps());
    ASSERT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    handshake.youCanExitNow();
    EXPECT_EQ(page.calls,
        (Calls { "pd.htmlApp.shutdown()", "withdraw notifications", "clear avatar cache", "confirm quit" }));
    EXPECT_EQ(handshake.state(), QuitHandshake::State::Ended);

    // A second confirmation sets nothing off again.
    handshake.youCanExitNow();
    EXPECT_EQ(page.calls.size(), 4u);
}

TEST(QuitHandshake, AConfirmationWithoutAQuitRequestChangesNothing)
{
    CapturedLog log;
    FakePage page { .ready = true };
    QuitHandshake handshake(page.steps());
    handshake.youCanExitNow();
    EXPECT_EQ(page.calls, Calls {}) << "notifications and the cache stay while the host runs on";
    EXPECT_EQ(handshake.state(), QuitHandshake::State::Running);
    EXPECT_TRUE(log.contains("without a quit request"));
    // The quit that follows still asks the page.
    EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Later);
}

TEST(QuitHandshake, AFailingClearingStepStillEndsTheProcess)
{
    CapturedLog log;
    FakePage page { .ready = true };
    auto steps = page.steps();
    steps.withdrawNotifications = [] { throw std::runtime_error("service gone"); };
    QuitHandshake handshake(std::move(steps));
    ASSERT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    handshake.youCanExitNow();
    EXPECT_EQ(page.calls, (Calls { "pd.htmlApp.shutdown()", "clear avatar cache", "confirm quit" }));
    EXPECT_TRUE(log.contains("service gone"));
}

TEST(QuitHandshake, APageThatBecomesReadyLaterIsAsked)
{
    FakePage page;
    QuitHandshake handshake(page.steps());
    page.ready = true; // "setJavascriptInitialized"
    EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    EXPECT_EQ(page.calls, Calls { "pd.htmlApp.shutdown()" });
}

} // namespace
