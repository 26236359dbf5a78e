/*
 * Drives atBoundary with bodies that throw or return, and checks both the answer and what reaches
 * the reporter. The fixture installs record as the reporter; it appends place and text to
 * s_reports, which the tests compare as a whole list, so a report too many fails as well as a
 * missing one. The death test needs no fixture, as its text is matched on the child's error
 * output.
 */
#include "util/Boundary.h"

#include "util/NativeException.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> s_reports;

void record(const char* place, const char* what) noexcept
{
    s_reports.push_back(std::string(place) + " | " + what);
}

class BoundaryTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_reports.clear();
        setBoundaryReporter(record);
    }
    // Takes record out again, so code run after the test no longer writes to s_reports.
    void TearDown() override { setBoundaryReporter(nullptr); }
};

TEST_F(BoundaryTest, WhateverTheBodyThrowsIsReportedOnceAndTheFallbackAnswers)
{
    struct Case {
        const char* what;
        std::function<int()> body;
        const char* report;
    };
    const Case cases[] = {
        { "standard exception", []() -> int { throw std::runtime_error("disk on fire"); }, "source | disk on fire" },
        { "native failure", []() -> int { throw NativeException("NSGenericException", "bad state"); },
            "source | native failure NSGenericException: bad state" },
        { "anything else", []() -> int { throw 42; }, "source | an exception of unknown type" },
    };
    for (auto& test : cases) {
        s_reports.clear();
        EXPECT_EQ(atBoundary("source", test.body, -1), -1) << test.what;
        EXPECT_EQ(s_reports, std::vector<std::string> { test.report }) << test.what;
    }
}

TEST_F(BoundaryTest, ABodyThatReturnsIsNotReported)
{
    EXPECT_EQ(atBoundary(
                  "source", [] { return 7; }, -1),
        7);
    bool ran = false;
    atBoundary("signal", [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(BoundaryTest, AVoidBodyThatThrowsIsReported)
{
    atBoundary("signal", [] { throw std::logic_error("bound twice"); });
    EXPECT_EQ(s_reports, std::vector<std::string> { "signal | bound twice" });
}

TEST(BoundaryDeathTest, AnExceptionThatWouldEndTheProcessIsReportedFirst)
{
    // The handler goes in before the thread starts, because an exception that leaves a thread's
    // function calls std::terminate at once. The block runs in a child process, whose error output
    // must match the text.
    EXPECT_DEATH(
        {
            reportTerminationThroughBoundary();
            std::thread([] { throw std::runtime_error("nobody caught this"); }).join();
        },
        "the process failed: nobody caught this");
}

} // namespace
