/*
 * Lets eight threads log at once and afterwards checks what reached the file, the console and the
 * window. The test itself logs nothing beforehand, so writing the header is part of the race.
 * Worker and line numbers in the text let the main thread, once it has joined them all, detect
 * lost, torn or reordered lines.
 */
#include "LogTestFixture.h"

#include <barrier>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace {

using LogConcurrencyTest = LogTestFixture;

// Many threads write their first line at the same moment: one header, before every other line;
// no line lost, none torn, each thread's lines in its own order under its own name.
TEST_F(LogConcurrencyTest, SimultaneousFirstWrites)
{
    constexpr int s_threads = 8;
    constexpr int s_linesPerThread = 150;
    // Window items are queued only while the window is active, so this must precede the first
    // line.
    m_presenter.setActive(true);
    std::barrier start(s_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < s_threads; ++t) {
        threads.emplace_back([&, t] {
            // Opens when the eighth thread arrives, so that none gets a head start.
            start.arrive_and_wait();
            for (int i = 0; i < s_linesPerThread; ++i)
                Log::msgFormat("worker %d line %d of a line long enough to tear if writes interleaved", t, i);
        });
    }
    for (auto& thread : threads)
        thread.join();

    const std::regex fileLine(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d p[0-9A-F]+ t(\d{3}) (.*)$)");
    const std::regex workerText(R"(^worker (\d+) line (\d+) of a line long enough to tear if writes interleaved$)");
    auto lines = fileLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "") << "one bare line begins the run";

    int headerCount = 0;
    bool workerSeen = false;
    std::map<int, int> nextLine;
    std::map<int, std::string> threadNameOfWorker;
    std::set<std::string> names;
    // Starts at 1 because the bare first line has no time or thread and would not match.
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch line, worker;
        ASSERT_TRUE(std::regex_match(lines[i], line, fileLine)) << "torn line: " << lines[i];
        std::string text = line[2];
        if (text == "Log opened.") {
            ++headerCount;
            EXPECT_FALSE(workerSeen) << "the header comes before every other line";
        }
        if (!std::regex_match(text, worker, workerText))
            continue;
        workerSeen = true;
        int t = std::stoi(worker[1]);
        int n = std::stoi(worker[2]);
        EXPECT_EQ(n, nextLine[t]) << "thread " << t << " out of order";
        nextLine[t] = n + 1;
        // emplace leaves an existing entry alone, so known is the name from the worker's first
        // line and later lines are held against it.
        auto [known, inserted] = threadNameOfWorker.emplace(t, line[1]);
        EXPECT_EQ(known->second, line[1]);
        names.insert(line[1]);
    }
    EXPECT_EQ(headerCount, 1);
    ASSERT_EQ(nextLine.size(), static_cast<size_t>(s_threads));
    for (const auto& [t, count] : nextLine)
        EXPECT_EQ(count, s_linesPerThread) << "thread " << t;
    EXPECT_EQ(names.size(), static_cast<size_t>(s_threads));
    // The set is sorted: eight different three-digit names running from 000 to 007 leave no gap.
    EXPECT_EQ(*names.begin(), "000");
    EXPECT_EQ(*names.rbegin(), "007");

    size_t consoleWorkerLines = 0;
    // A console item begins with the message itself, while a window item has time and thread in
    // front, hence the search for ": worker " there.
    for (const auto& item : consoleItems())
        consoleWorkerLines += item.rfind("worker ", 0) == 0;
    EXPECT_EQ(consoleWorkerLines, static_cast<size_t>(s_threads * s_linesPerThread));
    size_t windowWorkerLines = 0;
    for (const auto& item : m_presenter.appended())
        windowWorkerLines += item.find(": worker ") != std::string::npos;
    EXPECT_EQ(windowWorkerLines, static_cast<size_t>(s_threads * s_linesPerThread));
}

} // namespace
