/*
 * Checks that the other threads of the process can be held and let go again. Threads that keep
 * raising a counter show whether they run: the sum must stay the same between suspendOthers and
 * resumeOthers and rise afterwards. A thread that blocks signals shows that the wait for it ends.
 */
#include "crash/ThreadSuspension.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(ThreadSuspension, OtherThreadsStandStillUntilResumed)
{
    constexpr int threadCount = 3;
    std::atomic<bool> stop { false };
    std::vector<std::atomic<uint64_t>> counters(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([&, i] {
            while (!stop)
                ++counters[size_t(i)];
        });
    auto total = [&] {
        uint64_t sum = 0;
        for (auto& counter : counters)
            sum += counter.load();
        return sum;
    };
    while (total() == 0)
        std::this_thread::yield();

    // The second round shows that threads can be held again after they were resumed.
    for (int round = 0; round < 2; ++round) {
        int stopped = ThreadSuspension::suspendOthers();
        // The process may have threads besides these three, so more is fine.
        EXPECT_GE(stopped, threadCount) << "round " << round;
        uint64_t held = total();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(total(), held) << "a thread ran while held, round " << round;
        ThreadSuspension::resumeOthers();

        uint64_t resumed = total();
        // Ends the wait if no thread comes back, so that the check below can report it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (total() == resumed && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_GT(total(), resumed) << "the threads run again, round " << round;
    }
    stop = true;
    for (auto& thread : threads)
        thread.join();
}

TEST(ThreadSuspension, AThreadThatBlocksTheSignalIsLeftRunningAfterTheTimeOut)
{
    std::atomic<bool> ready { false };
    std::atomic<bool> stop { false };
    std::atomic<uint64_t> counter { 0 };
    std::thread blocking([&] {
        sigset_t all;
        sigfillset(&all);
        // Blocked before ready is set, so the signal cannot reach this thread first.
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        ready = true;
        while (!stop) {
            ++counter;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (!ready)
        std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    // This thread will not answer, so the call has to give up after 100 ms.
    ThreadSuspension::suspendOthers(std::chrono::milliseconds(100));
    uint64_t held = counter;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GT(counter.load(), held) << "it never got the signal, so it ran on";
    ThreadSuspension::resumeOthers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    stop = true;
    blocking.join();
}

} // namespace
