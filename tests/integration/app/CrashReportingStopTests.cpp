// Crash reporting as the host starts and stops it: the quit ends the delivery thread, and a
// delivery held by a service that does not answer holds the quit no longer than its bound.
#include "app/CrashReporting.h"
#include "app/HostServices.h"

#include "CapturedLog.h"
#include "crash/CrashReporter.h"
#include "crash/ReportSender.h"
#include "util/GUniquePtr.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// What the test sees of its sender, which the client owns and destroys only after its thread.
struct SenderState {
    std::mutex lock;
    std::condition_variable changed;
    bool holdSends { false };
    int sendsBegun { 0 };
    bool destroyed { false };

    template <typename Condition> void waitFor(Condition condition)
    {
        std::unique_lock hold(lock);
        changed.wait(hold, condition);
    }
    void update(const std::function<void()>& change)
    {
        std::lock_guard hold(lock);
        change();
        changed.notify_all();
    }
};

class WatchedSender final : public ReportSender {
public:
    explicit WatchedSender(std::shared_ptr<SenderState> state)
        : m_state(std::move(state))
    {
    }
    ~WatchedSender() override
    {
        m_state->update([&] { m_state->destroyed = true; });
    }
    Outcome send(const std::string&, const std::string&, const std::string&) override
    {
        m_state->update([&] { ++m_state->sendsBegun; });
        m_state->waitFor([&] { return !m_state->holdSends; });
        return { true, 200, {} };
    }

private:
    std::shared_ptr<SenderState> m_state;
};

class CrashReportingStopTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GUniquePtr<char> folder(g_dir_make_tmp("px-crash-stop-XXXXXX", nullptr));
        s_cache = folder.get();
        // Before anything asks GLib for the cache folder: it reads the variable once.
        setenv("XDG_CACHE_HOME", s_cache.c_str(), 1);
        setenv("PLIVOX_CRASH_REPORT_ENDPOINT", "http://127.0.0.1:9/", 1);
        setenv("PLIVOX_CRASH_REPORT_API_KEY", "00112233445566778899aabbccddeeff", 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_cache); }

    static std::unique_ptr<CrashReporting> start(const std::shared_ptr<SenderState>& state)
    {
        return std::make_unique<CrashReporting>(
            true, "1.0.0", [](const std::string&, const std::string&) {}, std::make_unique<WatchedSender>(state));
    }

    static inline std::string s_cache;
};

TEST_F(CrashReportingStopTest, TheQuitJoinsTheDeliveryThreadAndLeavesNoClientBehind)
{
    auto state = std::make_shared<SenderState>();
    auto reporting = start(state);
    ASSERT_NE(CrashReporter::shared(), nullptr);
    ASSERT_TRUE(CrashReporter::shared()->notify({ "PXTestFailure", "a report to deliver" }));

    reporting->stop();
    HostServices::Join join = reporting->endDelivery();
    ASSERT_TRUE(join);
    reporting.reset();
    join();
    // The page is no longer told of what was delivered.
    while (g_main_context_iteration(nullptr, FALSE)) { }
    EXPECT_EQ(CrashReporter::shared(), nullptr);
    std::lock_guard hold(state->lock);
    EXPECT_TRUE(state->destroyed); // only after the delivery thread ended
}

TEST_F(CrashReportingStopTest, ADeliveryTheServiceHoldsKeepsTheQuitWaitingNoLongerThanItsBound)
{
    CapturedLog log;
    auto state = std::make_shared<SenderState>();
    state->holdSends = true;
    std::unique_ptr<CrashReporting> reporting;
    {
        HostServices services;
        services.add({ "crash reporting", [&] { reporting = start(state); },
            [&] {
                reporting->stop();
                HostServices::Join join = reporting->endDelivery();
                reporting.reset();
                return join;
            },
            50ms });
        services.startAll();
        ASSERT_TRUE(CrashReporter::shared()->notify({ "PXTestFailure", "a report the service holds" }));
        state->waitFor([&] { return state->sendsBegun == 1; });
        services.stopAll();
    }
    EXPECT_EQ(log.count("Quit: crash reporting did not stop within 50 ms"), 1u);
    EXPECT_EQ(CrashReporter::shared(), nullptr);
    // The thread left behind still ends, and takes the client with it.
    state->update([&] { state->holdSends = false; });
    state->waitFor([&] { return state->destroyed; });
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

} // namespace
