// The keyring's worker: a quit answers the calls still waiting at once, whatever the keyring does
// with the call in hand, and stopping does not wait for ever on a job the keyring holds.
#include "store/KeyringWorker.h"

#include "CapturedLog.h"
#include "JobGate.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <set>

using namespace std::chrono_literals;

namespace {

// What the page's calls were answered, in the order given.
class Answers {
public:
    LateAnswerRef add()
    {
        auto answer = std::make_shared<LateAnswer>();
        answer->setReceiver([this](Value result, std::optional<std::string>) {
            std::lock_guard lock(m_mutex);
            m_values.push_back(std::move(result));
        });
        return answer;
    }
    std::vector<Value> given()
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    std::mutex m_mutex;
    std::vector<Value> m_values;
};

TEST(KeyringWorker, AQuitAnswersTheCallInHandAndThoseNotBegunAtOnceAndDropsWhatTheKeyringSaysLater)
{
    CapturedLog log;
    Answers answers;
    auto gate = std::make_shared<JobGate>();
    std::atomic<int> othersRan { 0 };
    {
        KeyringWorker worker;
        worker.run(
            [gate] {
                gate->enterAndWait();
                return Value("stored late");
            },
            Value("E1"), answers.add());
        worker.run([&] { return Value(std::to_string(++othersRan)); }, Value("E2"), answers.add());
        ASSERT_TRUE(gate->waitUntilEntered());

        worker.abandonWaitingCalls();
        // Given on this thread, before the call returns.
        EXPECT_EQ(answers.given(), (std::vector<Value> { Value("E1"), Value("E2") }));
        // After the quit nothing is queued behind a job the keyring may hold.
        worker.run([&] { return Value(std::to_string(++othersRan)); }, Value("E3"), answers.add());
        EXPECT_EQ(answers.given().size(), 3u);

        gate->open();
    } // the job in hand ends, and the worker with it
    EXPECT_EQ(othersRan, 0) << "a job given up at quit still ran";
    EXPECT_EQ(answers.given(), (std::vector<Value> { Value("E1"), Value("E2"), Value("E3") }));
    EXPECT_FALSE(log.contains("answered again")) << "the late value must be dropped, not offered to the call";
}

TEST(KeyringWorker, StoppingLeavesAJobTheKeyringHoldsToItsThreadWithWhatItUses)
{
    Answers answers;
    auto gate = std::make_shared<JobGate>();
    auto used = std::make_shared<int>(1);
    std::weak_ptr<int> watched = used;
    auto worker = std::make_unique<KeyringWorker>(std::move(used));
    worker->run(
        [gate] {
            gate->enterAndWait();
            return Value("late");
        },
        Value("E1"), answers.add());
    ASSERT_TRUE(gate->waitUntilEntered());
    worker->abandonWaitingCalls();

    auto stopping = std::async(std::launch::async, [&] { worker.reset(); });
    bool stopped = stopping.wait_for(30s) == std::future_status::ready;
    if (!stopped)
        gate->open(); // lets the test end
    ASSERT_TRUE(stopped) << "stopping waited on a job the keyring holds";
    EXPECT_FALSE(watched.expired()) << "what the running job uses went before it ended";

    gate->open();
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!watched.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(watched.expired()) << "the thread keeps what the jobs use after it ended";
    EXPECT_EQ(answers.given(), std::vector<Value> { Value("E1") });
}

// The threads started since `before` was taken (threads of other tests that end meanwhile do
// not count).
std::set<std::string> threadsOfThisProcess()
{
    std::set<std::string> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(task.path().filename().string());
    return threads;
}

size_t threadsStartedSince(const std::set<std::string>& before)
{
    size_t started = 0;
    for (const auto& thread : threadsOfThisProcess())
        started += before.count(thread) ? 0 : 1;
    return started;
}

// Made at start, the worker costs no thread until the page first reaches the keyring; a worker
// that never ran a job stops at once, whether or not a quit gave up its calls first.
TEST(KeyringWorker, StartsItsThreadWithTheFirstJobOnly)
{
    struct Case {
        const char* name;
        bool abandonFirst;
    };
    for (const Case& c : { Case { "stopped unused", false }, Case { "abandoned unused, then stopped", true } }) {
        SCOPED_TRACE(c.name);
        auto before = threadsOfThisProcess();
        Answers answers;
        {
            KeyringWorker worker;
            EXPECT_EQ(threadsStartedSince(before), 0u) << "a thread started before any job";
            if (c.abandonFirst) {
                worker.abandonWaitingCalls();
                worker.run([] { return Value("ran"); }, Value("E1"), answers.add());
                EXPECT_EQ(answers.given(), std::vector<Value> { Value("E1") });
                EXPECT_EQ(threadsStartedSince(before), 0u) << "a thread started for a job given up";
            }
        }
        EXPECT_EQ(threadsStartedSince(before), 0u);
    }

    auto before = threadsOfThisProcess();
    Answers answers;
    auto gate = std::make_shared<JobGate>();
    KeyringWorker worker;
    worker.run(
        [gate] {
            gate->enterAndWait();
            return Value("stored");
        },
        Value("E1"), answers.add());
    ASSERT_TRUE(gate->waitUntilEntered()) << "the first job did not run";
    EXPECT_EQ(threadsStartedSince(before), 1u);
    gate->open();
    worker.run([] { return Value("second"); }, Value("E2"), answers.add());
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (answers.given().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(answers.given(), (std::vector<Value> { Value("stored"), Value("second") }));
    EXPECT_EQ(threadsStartedSince(before), 1u) << "one thread serves every job";
}

} // namespace
