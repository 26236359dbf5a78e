/*
 * Checks on which thread, and when, calls into page functions run. On the main thread a call
 * finishes before it returns; from a worker it is queued and runs only while the test iterates the
 * main context. The tests therefore start a worker, pump the context and then compare the recorded
 * events with the script's `order` array. Waiting calls need the pump before the join, while
 * posted calls can be joined first.
 */
#include "page/engine/MainQueue.h"
#include "page/engine/PXJSUtil.h"

#include "EngineFixture.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

class CallThreadingTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The final expression makes the function itself the result of the evaluation. The base
        // set-up has to come first, as it creates the context.
        m_callback = evaluate(
            "var order = []; var callback = function(tag) { order.push(tag); return 'done ' + tag; }; callback");
    }

    JSCValue* callback() const { return m_callback.get(); }

    // Records, in the order seen on the main thread, the completions and queue markers.
    void record(std::string entry)
    {
        // Guards the list even if a completion wrongly arrives on a worker, so that the test
        // reports it without a data race.
        std::lock_guard guard(m_lock);
        m_events.push_back(std::move(entry));
    }
    std::vector<std::string> events()
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }

private:
    GRefPtr<JSCValue> m_callback;
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

std::string stringOf(JSCValue* value)
{
    return PXJSUtil::stringWithJSValue(value).value_or("<none>");
}

TEST_F(CallThreadingTest, OnTheMainThreadTheCallAndCompletionRunBeforeReturning)
{
    ASSERT_TRUE(isMainThread());
    PXJSUtil::callAsyncJSFunction(callback(), context(), { Value("now") }, "main",
        [this](JSCValue* result) { record(isMainThread() ? stringOf(result) : "completion off the main thread"); });
    EXPECT_EQ(events(), std::vector<std::string> { "done now" });
    EXPECT_EQ(evaluateToJSON("order"), R"(["now"])");
}

TEST_F(CallThreadingTest, FromAnotherThreadCallsRunLaterOnTheMainThreadInPostingOrder)
{
    std::atomic<bool> returned { false };
    std::thread worker([&] {
        EXPECT_FALSE(isMainThread());
        auto completion = [this](JSCValue* result) { record(isMainThread() ? stringOf(result) : "off main"); };
        PXJSUtil::callAsyncJSFunction(callback(), context(), { Value("first") }, "worker", completion);
        // Placed between two calls to show that they share one queue with plain tasks and keep
        // their turn.
        postToMainQueue([this] { record("queued task"); });
        PXJSUtil::callAsyncJSFunction(callback(), context(), { Value("second") }, "worker", completion);
        // Without a completion the function still runs: 'third' shows up in `order` but adds no
        // event.
        PXJSUtil::callAsyncJSFunction(callback(), context(), { Value("third") }, "worker", nullptr);
        returned = true;
    });
    // Joining before the main context runs works only because posted calls do not wait. It also
    // makes the checks below certain that everything is queued and nothing has run.
    worker.join();

    EXPECT_TRUE(returned);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(evaluateToJSON("order"), "[]");

    ASSERT_TRUE(runMainContextUntil([&] { return evaluateToJSON("order.length") == "3"; }));
    EXPECT_EQ(events(), (std::vector<std::string> { "done first", "queued task", "done second" }));
    EXPECT_EQ(evaluateToJSON("order"), R"(["first","second","third"])");
}

TEST_F(CallThreadingTest, SyncCallFromAnotherThreadWaitsForTheMainThread)
{
    std::atomic<bool> finished { false };
    Value result;
    std::thread worker([&] {
        result = PXJSUtil::callSyncJSFunction(callback(), context(), { Value("sync") }, "worker");
        finished = true;
    });

    // The worker is blocked until the main thread serves its call, so joining first would
    // deadlock.
    bool done = runMainContextUntil([&] { return finished.load(); });
    worker.join();
    // Asserted only after the join, because leaving the test with a joinable thread would
    // terminate the program.
    ASSERT_TRUE(done);
    EXPECT_EQ(result, Value("done sync"));
    EXPECT_EQ(PXJSUtil::callSyncJSFunction(callback(), context(), { Value("main") }, "main"), Value("done main"));
}

TEST_F(CallThreadingTest, SyncCallFailureIsRethrownInTheCallingThread)
{
    evaluate("delete pd.util.forwardCallWithErrorHandling;");
    std::atomic<bool> finished { false };
    std::string failureName;
    std::thread worker([&] {
        try {
            // Caught inside the worker, since an exception leaving a thread's function ends the
            // process. The name is read only after the join.
            PXJSUtil::callSyncJSFunction(callback(), context(), {}, "worker");
        } catch (const NativeException& exception) {
            failureName = exception.name();
        }
        finished = true;
    });
    bool done = runMainContextUntil([&] { return finished.load(); });
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(failureName, "invokeJSFunction / JS exception converting forwarder to object");
}

TEST_F(CallThreadingTest, FailureOfAPostedCallIsLoggedNotThrownIntoTheLoop)
{
    evaluate("delete pd.util.forwardCallWithErrorHandling;");
    std::thread worker([&] { PXJSUtil::callAsyncJSFunction(callback(), context(), {}, "posted", nullptr); });
    worker.join();

    // Two lines are expected: the failing step logs its own, then the queue logs the exception
    // that reached it.
    ASSERT_TRUE(runMainContextUntil([&] { return log().size() >= 2; }));
    EXPECT_EQ(log()[0].rfind("invokeJSFunction / JS exception converting forwarder to object: ", 0), 0u) << log()[0];
    EXPECT_EQ(log()[1],
        "Main queue task failed: native failure invokeJSFunction / JS exception converting forwarder to object: "
        "With description:\"posted\", Exception object: TypeError: undefined is not an object: {\n}");
}

} // namespace
