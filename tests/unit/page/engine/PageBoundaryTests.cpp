/*
 * Checks where an exception ends up when it leaves a page callback, a main queue task or a bare
 * thread: in the page log, while the process-wide reporter that the fixture installs stays unused.
 * One table of throwers drives the first two tests, which compare the log lines added since a
 * recorded start with the expected text. The last test lets a child process die and matches what
 * it wrote to standard error.
 */
#include "page/engine/PageBoundary.h"

#include "page/engine/MainQueue.h"

#include "EngineFixture.h"

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

std::vector<std::string> s_processReports;

void recordProcessReport(const char* place, const char* what) noexcept
{
    s_processReports.push_back(std::string(place) + " | " + what);
}

// Another reporter holds the process, as the host's log does in the host: the agent's callbacks
// must report to the page log all the same.
class PageBoundaryTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        s_processReports.clear();
        // Set after the base SetUp, so this reporter is the one in place when the test body
        // starts, whatever the base installs.
        setBoundaryReporter(recordProcessReport);
    }
    void TearDown() override
    {
        setBoundaryReporter(nullptr);
        EngineFixture::TearDown();
    }
};

struct Failure {
    const char* what;
    std::function<void()> raise;
    const char* reported; // after "<place> failed: "
};

const Failure s_failures[] = {
    { "standard exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire" },
    { "native failure", [] { throw NativeException("NSGenericException", "bad state"); },
        "native failure NSGenericException: bad state" },
    { "anything else", [] { throw 42; }, "an exception of unknown type" },
};

TEST_F(PageBoundaryTest, WhateverACallbackThrowsIsLoggedOnceAndTheFallbackAnswers)
{
    for (auto& failure : s_failures) {
        // The log grows over the loop, so the lines from this index on belong to the current
        // failure. Comparing them with a one-element vector catches a duplicate report as well as
        // a missing one.
        size_t before = log().size();
        int answer = atPageBoundary(
            "source",
            [&] {
                failure.raise();
                return 7;
            },
            -1);
        EXPECT_EQ(answer, -1) << failure.what;
        EXPECT_EQ(std::vector<std::string>(log().begin() + before, log().end()),
            std::vector<std::string> { std::string("source failed: ") + failure.reported })
            << failure.what;
    }
    EXPECT_EQ(atPageBoundary(
                  "source", [] { return 7; }, -1),
        7);
    // The successful call just above added no line, so the count still equals the number of table
    // rows.
    EXPECT_EQ(log().size(), std::size(s_failures));
    EXPECT_TRUE(s_processReports.empty());
}

TEST_F(PageBoundaryTest, AFailedMainQueueTaskIsLoggedOnceAndTheQueueGoesOn)
{
    for (auto& failure : s_failures) {
        size_t before = log().size();
        bool nextRan = false;
        postToMainQueue(failure.raise);
        // This task shows that the queue goes on and also signals that the failing task before it
        // has run. It holds nextRan by reference, so the wait below must see it run before the
        // iteration ends.
        postToMainQueue([&] { nextRan = true; });
        ASSERT_TRUE(runMainContextUntil([&] { return nextRan; })) << failure.what;
        EXPECT_EQ(std::vector<std::string>(log().begin() + before, log().end()),
            std::vector<std::string> { std::string("Main queue task failed: ") + failure.reported })
            << failure.what;
    }
    EXPECT_TRUE(s_processReports.empty());
}

void writePageLogToStandardError(std::string line)
{
    fprintf(stderr, "page log: %s\n", line.c_str());
}

TEST(PageBoundaryDeathTest, AnExceptionThatWouldEndTheWebProcessIsInThePageLogFirst)
{
    // The script engine of earlier tests has threads of its own; the child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, where the uncaught exception on the thread ends the
    // process. The pattern is matched against the child's standard error, hence the sink that
    // writes there.
    EXPECT_DEATH(
        {
            setPageLogSink(writePageLogToStandardError);
            reportBoundaryFailuresToPageLog();
            std::thread([] { throw std::runtime_error("nobody caught this"); }).join();
        },
        "page log: the process failed: nobody caught this");
}

} // namespace
