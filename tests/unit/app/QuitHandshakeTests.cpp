// The quit handshake against a fake page: what each quit request does in each state, and what
// the page's confirmation sets off.
#include "app/QuitHandshake.h"

#include "CapturedLog.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The steps that act write into one list, so a single comparison with calls proves which of them
// ran, how often and in what order. Asking whether the page is ready leaves no entry.
struct FakePage {
    bool ready { false };
    bool reachable { true }; // whether a shutdown command gets to the page
    std::vector<std::string> calls; // every step of the handshake, in order

    // The lambdas hold a pointer to this object, so the page has to stay in place and outlive the
    // handshake; the tests declare it first for that reason. They read ready and reachable when
    // they are called, so a test can change either flag after the handshake has been built.
    QuitHandshake::Steps steps()
    {
        return {
            .pageIsReady = [this] { return ready; },
            .sendShutdown =
                [this] {
                    // A dropped command is recorded under its own text, which lets a test tell a
                    // failed attempt from no attempt at all.
                    calls.push_back(reachable ? "pd.htmlApp.shutdown()" : "pd.htmlApp.shutdown() (dropped)");
                    return reachable;
                },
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
    // ready starts as false, so this request takes the path that needs no answer from a page and
    // ends the handshake in one call.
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
    // Three more requests leave the list at its single entry: in WaitingForPage a request answers
    // Later without sending.
    EXPECT_EQ(page.calls, Calls { "pd.htmlApp.shutdown()" });
    EXPECT_EQ(handshake.state(), QuitHandshake::State::WaitingForPage);
}

TEST(QuitHandshake, TheConfirmationWithdrawsClearsAndQuitsInThatOrder)
{
    FakePage page { .ready = true };
    QuitHandshake handshake(page.steps());
    // Later is a precondition here: without a pending quit the confirmation below would be
    // ignored, and the checks after it would say nothing.
    ASSERT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    handshake.youCanExitNow();
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces. Lists with one entry do without them.
    EXPECT_EQ(page.calls,
        (Calls { "pd.htmlApp.shutdown()", "withdraw notifications", "clear avatar cache", "confirm quit" }));
    EXPECT_EQ(handshake.state(), QuitHandshake::State::Ended);

    // A second confirmation sets nothing off again.
    handshake.youCanExitNow();
    // One command and three closing steps make four entries; a fifth would mean that the Ended
    // state let a confirmation through.
    EXPECT_EQ(page.calls.size(), 4u);
}

TEST(QuitHandshake, AConfirmationWithoutAQuitRequestChangesNothing)
{
    CapturedLog log;
    FakePage page { .ready = true };
    QuitHandshake handshake(page.steps());
    // The page is ready but no quit was requested, so the state is still Running and the
    // confirmation is only logged.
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
    // The replacement throws without recording anything, while the other steps still write to
    // page. That is why the withdrawal is absent from the expected calls.
    steps.withdrawNotifications = [] { throw std::runtime_error("service gone"); };
    QuitHandshake handshake(std::move(steps));
    ASSERT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    handshake.youCanExitNow();
    // Each closing step has to contain its own failure: if the exception left youCanExitNow, the
    // cache would stay and the quit would never be confirmed.
    EXPECT_EQ(page.calls, (Calls { "pd.htmlApp.shutdown()", "clear avatar cache", "confirm quit" }));
    EXPECT_TRUE(log.contains("service gone"));
}

TEST(QuitHandshake, APageThatBecomesReadyLaterIsAsked)
{
    FakePage page;
    QuitHandshake handshake(page.steps());
    // The handshake was built while ready was false. Readiness therefore has to be looked up at
    // each request; a value remembered from construction would answer Now here and skip the page.
    page.ready = true; // "setJavascriptInitialized"
    EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    EXPECT_EQ(page.calls, Calls { "pd.htmlApp.shutdown()" });
}

TEST(QuitHandshake, ACommandThatReachedNoPageDoesNotCountAsAsked)
{
    CapturedLog log;
    FakePage page { .ready = true, .reachable = false };
    QuitHandshake handshake(page.steps());
    EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    // PageNotAsked also answers Later, so the host keeps running, but unlike WaitingForPage it
    // lets the next request send the command again.
    EXPECT_EQ(handshake.state(), QuitHandshake::State::PageNotAsked);
    EXPECT_TRUE(log.contains("reached no page"));
    // The first request must not be logged as a repeated one, even though its command went
    // nowhere.
    EXPECT_FALSE(log.contains("Quit requested again"));

    // The next request (close button, Ctrl+Q, SIGTERM) tries again rather than waiting on nothing.
    page.reachable = true;
    EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    EXPECT_EQ(handshake.state(), QuitHandshake::State::WaitingForPage);
    EXPECT_EQ(page.calls, (Calls { "pd.htmlApp.shutdown() (dropped)", "pd.htmlApp.shutdown()" }));

    // The confirmation counts after a second attempt just as it does after a first one that
    // arrived.
    handshake.youCanExitNow();
    EXPECT_EQ(handshake.state(), QuitHandshake::State::Ended);
    EXPECT_EQ(page.calls.back(), "confirm quit");
}

TEST(QuitHandshake, APageThatReachedNoCommandIsAskedOnceWhenItSaysItIsReady)
{
    FakePage page { .ready = true, .reachable = false };
    QuitHandshake handshake(page.steps());
    ASSERT_EQ(handshake.request(), QuitHandshake::Reply::Later);

    page.reachable = true;
    // A quit is pending in PageNotAsked, so the ready signal itself delivers the command; the user
    // does not have to ask again. The second signal finds WaitingForPage and sends nothing, which
    // leaves one dropped and one delivered entry.
    EXPECT_EQ(handshake.pageBecameReady(), QuitHandshake::Reply::Later);
    EXPECT_EQ(handshake.state(), QuitHandshake::State::WaitingForPage);
    // "setJavascriptInitialized" again: the page has the command already.
    EXPECT_EQ(handshake.pageBecameReady(), QuitHandshake::Reply::Later);
    EXPECT_EQ(page.calls, (Calls { "pd.htmlApp.shutdown() (dropped)", "pd.htmlApp.shutdown()" }));
}

TEST(QuitHandshake, ANewPageDecidesAPendingQuitAgain)
{
    // Each row starts with a quit pending on the first page and then swaps that page for another.
    struct Case {
        const char* what;
        bool reachable; // whether the first page got the command
        bool readyAgain; // whether the new page says it is ready before the decision
        QuitHandshake::Reply reply;
        QuitHandshake::State state;
        Calls calls;
    };
    const Case cases[] = {
        { "the page asked was replaced; the new one is not ready", true, false, QuitHandshake::Reply::Now,
            QuitHandshake::State::Ended, { "pd.htmlApp.shutdown()" } },
        { "the command reached no page; the new one is not ready", false, false, QuitHandshake::Reply::Now,
            QuitHandshake::State::Ended, { "pd.htmlApp.shutdown() (dropped)" } },
        { "the new page is ready at once and is asked itself", true, true, QuitHandshake::Reply::Later,
            QuitHandshake::State::WaitingForPage, { "pd.htmlApp.shutdown()", "pd.htmlApp.shutdown()" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log;
        FakePage page { .ready = true, .reachable = c.reachable };
        QuitHandshake handshake(page.steps());
        ASSERT_EQ(handshake.request(), QuitHandshake::Reply::Later);
        // Changed only after the request, so the first page was ready in every row and this value
        // describes the new page alone. With reachable set to true, a command to the new page is
        // recorded without the dropped mark.
        page.ready = c.readyAgain;
        page.reachable = true;
        // In the third row the request records one command, pageReplaced finds a ready page and
        // records a second, and the quit waits again. In the first two rows the new page is not
        // ready, so the reply is Now and the list keeps its one entry.
        EXPECT_EQ(handshake.pageReplaced(), c.reply);
        EXPECT_EQ(handshake.state(), c.state);
        EXPECT_EQ(page.calls, c.calls) << "quitting now clears nothing";
        EXPECT_TRUE(log.contains("The page the quit was meant for is gone"));
        // Whatever follows, the close button ends it or the page can confirm.
        if (c.state == QuitHandshake::State::Ended) {
            EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Now);
        }
    }
}

TEST(QuitHandshake, ANewPageWithoutAPendingQuitChangesNothing)
{
    FakePage page { .ready = true };
    QuitHandshake handshake(page.steps());
    // Later is also the reply when no quit is pending, so the caller can act on Now alone; the
    // state tells waiting from running.
    EXPECT_EQ(handshake.pageReplaced(), QuitHandshake::Reply::Later);
    EXPECT_EQ(handshake.pageBecameReady(), QuitHandshake::Reply::Later);
    EXPECT_EQ(handshake.state(), QuitHandshake::State::Running);
    // The page is ready and reachable, yet neither event may send a shutdown command, because
    // nobody asked to quit.
    EXPECT_EQ(page.calls, Calls {});
    // A quit after the reload, before the new page is ready, ends at once.
    page.ready = false;
    EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Now);
}

TEST(QuitHandshake, ASendingStepThatThrowsCountsAsNotDelivered)
{
    CapturedLog log;
    FakePage page { .ready = true };
    auto steps = page.steps();
    // The return type has to be spelled out: a body that only throws would make the lambda return
    // void, which does not fit a step that returns bool.
    steps.sendShutdown = []() -> bool { throw std::runtime_error("socket gone"); };
    QuitHandshake handshake(std::move(steps));
    EXPECT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    // An exception ends in the same state as a step that returns false, so a later request can try
    // again.
    EXPECT_EQ(handshake.state(), QuitHandshake::State::PageNotAsked);
    EXPECT_TRUE(log.contains("socket gone"));
}

TEST(QuitHandshake, AShutdownThatThrewEndsAPendingQuitAtOnce)
{
    CapturedLog log;
    FakePage page { .ready = true };
    QuitHandshake handshake(page.steps());
    // Without a quit pending, a failing shutdown script is nothing to act on.
    EXPECT_EQ(handshake.shutdownFailed(), QuitHandshake::Reply::Later);
    EXPECT_EQ(handshake.state(), QuitHandshake::State::Running);

    ASSERT_EQ(handshake.request(), QuitHandshake::Reply::Later);
    // The page had the command and can no longer be expected to confirm, so waiting on would keep
    // the host running for nothing. The reply turns to Now and the closing steps are skipped.
    EXPECT_EQ(handshake.shutdownFailed(), QuitHandshake::Reply::Now);
    EXPECT_EQ(handshake.state(), QuitHandshake::State::Ended);
    EXPECT_EQ(page.calls, Calls { "pd.htmlApp.shutdown()" }) << "the page never confirmed: nothing is cleared";
    EXPECT_TRUE(log.contains("shutdown failed before it confirmed"));

    // A confirmation that comes after all sets nothing off.
    handshake.youCanExitNow();
    // shutdownFailed has already moved the state to Ended, so the late confirmation finds no
    // pending quit and the list keeps its single command.
    EXPECT_EQ(page.calls, Calls { "pd.htmlApp.shutdown()" });
}

} // namespace
