/*
 * Sends messages through the whole log and compares what arrives at the hook, the window, the
 * console and the file. A message is split into lines, the hook may drop any of them, and the rest
 * are queued and then written, or held while the log is paused. Most checks note the state after
 * the header is written, or count from the end, so that header lines do not disturb them. Later
 * tests cover threads, a deleted or unwritable file, logging from inside a sink, and process exit.
 */
#include "LogTestFixture.h"

#include "log/LogData.h"

#include <algorithm>
#include <glib/gstdio.h>
#include <regex>
#include <thread>

namespace {

// Groups of the file form are time, process id, thread and text; the window and hook forms have no
// process id, so their thread is group 2 and their text group 3. The window form must also end in
// \r\n.
const std::regex s_fileLine(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) p([0-9A-F]+) t(\d{3,}) (.*)$)");
const std::regex s_windowLine(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) t:(\d{3,}): (.*)\r\n$)");
const std::regex s_hookLine(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) t:(\d{3,}): (.*)$)");

using LogTest = LogTestFixture;

std::vector<std::string> texts(const std::vector<std::string>& fileLines)
{
    std::vector<std::string> result;
    for (const auto& line : fileLines)
        result.push_back(LogTestFixture::textOfFileLine(line));
    return result;
}

// Compares whole lines, so a line that merely contains the text does not count.
size_t countOf(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

TEST_F(LogTest, FirstMessageWritesTheHeaderFirst)
{
    Log::msg("first");

    std::string contents = fileContents();
    ASSERT_EQ(contents.substr(0, 2), "\r\n") << "a run begins with a bare line";
    auto lines = fileLines();
    // The whole file is compared, so an extra, missing or misplaced header line fails the test.
    // The message that caused the header comes last. Arguments get a line each, with a comma after
    // all but the last.
    std::vector<std::string> expected {
        "",
        std::string(60, '-'),
        "Log opened.",
        "Process identifier: " + std::to_string(getpid()) + " / plivox-test",
        "Command line arguments: (",
        "    /usr/bin/plivox-desktop,",
        "    --debug",
        ")",
        "Running from: /opt/plivox",
        "Log file located at: " + m_logPath,
        "App bundle version: 1.2.3",
        "first",
    };
    EXPECT_EQ(texts(lines), expected);
    // The bare line at index 0 has no time, process or thread, so the form is checked from index 1
    // on.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], s_fileLine)) << lines[i];

    Log::msg("second");
    // The header belongs to the start of the log; the second message must not write it again.
    EXPECT_EQ(countOf(texts(fileLines()), "Log opened."), 1u);
    EXPECT_EQ(consoleItems().front(), "\r\n");
}

TEST_F(LogTest, OneMessageReachesEverySinkInItsFormat)
{
    const struct {
        int processId;
        const char* hex;
    } cases[] = { { 500, "1F4" }, { 255, "FF" }, { 1, "1" } };
    for (const auto& c : cases) {
        // Each process id gets a log begun anew, so the thread name is 000 in every round.
        startFreshLog();
        m_presenter.setActive(true);
        setLogProcessIdForTesting(c.processId);
        std::vector<std::string> hookLines;
        Log::setHook([&](const std::string& line) {
            hookLines.push_back(line);
            return true;
        });
        Log::ensureInitialized();
        // Taken after the header, so that the check at the end sees the one window item this
        // message adds.
        size_t windowBefore = m_presenter.appended().size();

        Log::setIndent(1);
        Log::msg("Page loaded");
        Log::setIndent(0);

        std::smatch file, window, hook;
        std::string fileLine = fileLines().back();
        std::string windowLine = m_presenter.appended().back();
        ASSERT_TRUE(std::regex_match(fileLine, file, s_fileLine)) << fileLine;
        ASSERT_TRUE(std::regex_match(windowLine, window, s_windowLine)) << windowLine;
        ASSERT_TRUE(std::regex_match(hookLines.back(), hook, s_hookLine)) << hookLines.back();
        EXPECT_EQ(file[2], c.hex);
        EXPECT_EQ(file[3], "000");
        EXPECT_EQ(file[4], "  Page loaded");
        EXPECT_EQ(window[2], "000");
        EXPECT_EQ(window[3], "  Page loaded");
        EXPECT_EQ(hook[3], "  Page loaded");
        // Equal times in three sinks show that the time is taken once for the line, not by each
        // sink as it writes.
        EXPECT_EQ(file[1], window[1]);
        EXPECT_EQ(file[1], hook[1]);
        EXPECT_EQ(consoleItems().back(), "  Page loaded");
        EXPECT_EQ(m_presenter.appended().size(), windowBefore + 1);
    }
}

TEST_F(LogTest, EveryLineOfAMessageIsOneLineWithOneTimestamp)
{
    Log::ensureInitialized();
    size_t before = fileLines().size();

    // \r, \n, U+2028 and the last \n are four breaks and give five lines: "a", "", "b", "c" and
    // "". The empty message adds a sixth.
    Log::msg("a\r\nb\xE2\x80\xA8"
             "c\n");
    Log::msg("");

    auto lines = fileLines();
    ASSERT_EQ(lines.size(), before + 6);
    std::vector<std::string> added(lines.begin() + static_cast<long>(before), lines.end());
    EXPECT_EQ(texts(added), (std::vector<std::string> { "a", "", "b", "c", "", "" }));
    std::smatch first, other;
    ASSERT_TRUE(std::regex_match(added[0], first, s_fileLine));
    // Stops before index 5, because that line comes from the second message and may carry a later
    // time.
    for (size_t i = 1; i < 5; ++i) {
        ASSERT_TRUE(std::regex_match(added[i], other, s_fileLine));
        EXPECT_EQ(other[1], first[1]);
    }
    EXPECT_EQ(added[5].back(), ' ') << "an empty message ends in the blank after the thread name";
}

TEST_F(LogTest, ThreadsAreNumberedInOrderOfFirstLine)
{
    std::string first, second;
    // Joined before the main thread logs, which fixes the order. Numbers are given out with a
    // thread's first line, so the main thread, though older, becomes 001.
    std::thread([&] {
        Log::msg("from the first thread");
        first = Log::nameForThread();
    }).join();
    Log::msg("from the second thread");
    second = Log::nameForThread();
    EXPECT_EQ(first, "000");
    EXPECT_EQ(second, "001");

    std::smatch match;
    std::string last = fileLines().back();
    ASSERT_TRUE(std::regex_match(last, match, s_fileLine));
    EXPECT_EQ(match[3], "001");

    // Clearing starts the numbering over: the main thread, 001 until now, is the first to log
    // again and becomes 000.
    LogData::clear();
    Log::msg("after clear");
    EXPECT_EQ(Log::nameForThread(), "000");
    last = fileLines().back();
    ASSERT_TRUE(std::regex_match(last, match, s_fileLine));
    EXPECT_EQ(match[3], "000");
}

TEST_F(LogTest, IndentationBelongsToEachThread)
{
    Log::ensureInitialized();
    Log::setIndent(2);
    // A value the log would not report here, so the 0 expected below can only come from the other
    // thread.
    int otherThreadLevel = -99;
    std::thread([&] {
        otherThreadLevel = Log::indent();
        Log::msg("other");
    }).join();
    Log::msg("mine");
    // A negative level is accepted and writes the text without indentation.
    Log::setIndent(-1);
    Log::msg("negative");
    Log::setIndent(0);

    EXPECT_EQ(otherThreadLevel, 0);
    auto lines = texts(fileLines());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "other");
    EXPECT_EQ(lines[lines.size() - 2], "    mine");
    EXPECT_EQ(lines[lines.size() - 1], "negative");
}

TEST_F(LogTest, HookCanDropALineFromEverySink)
{
    m_presenter.setActive(true);
    Log::ensureInitialized();
    std::vector<std::string> seen;
    Log::setHook([&](const std::string& line) {
        seen.push_back(line);
        // Returning false drops the line. The hook gets the finished line with time and thread, so
        // it has to search inside it.
        return line.find("secret") == std::string::npos;
    });

    Log::msg("kept\nsecret line\nalso kept");

    // The hook is asked once per line and not once per message, which is why the middle line can
    // go while its neighbours stay.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(std::regex_match(seen[1], s_hookLine)) << seen[1];
    for (const auto& sinkLines : { fileContents(), consoleItems().back(), m_presenter.appended().back() })
        EXPECT_EQ(sinkLines.find("secret"), std::string::npos);
    auto lines = texts(fileLines());
    EXPECT_EQ(lines[lines.size() - 2], "kept");
    EXPECT_EQ(lines.back(), "also kept");

    // With the hook removed, the same word reaches the file again.
    Log::setHook(nullptr);
    Log::msg("secret again");
    EXPECT_EQ(texts(fileLines()).back(), "secret again");
}

TEST_F(LogTest, PauseHoldsEverySinkAndGoWritesInOrder)
{
    m_presenter.setActive(true);
    Log::ensureInitialized();
    // The state of each sink is noted after the header, so that whatever the pause lets through
    // would show as a difference.
    std::string before = fileContents();
    size_t consoleBefore = consoleItems().size();
    size_t windowBefore = m_presenter.appended().size();
    int refreshesBefore = m_presenter.refreshCount();

    Log::setRunning(false);
    for (const char* text : { "one", "two", "three" })
        Log::msg(text);

    EXPECT_EQ(fileContents(), before);
    EXPECT_EQ(consoleItems().size(), consoleBefore);
    EXPECT_EQ(m_presenter.appended().size(), windowBefore);
    // The lines are held in the queue and not lost, which is what allows them to be written later
    // in order.
    EXPECT_EQ(LogData::windowQueueSize(), 3u);
    EXPECT_EQ(m_presenter.refreshCount(), refreshesBefore + 3) << "the Go button counts up with each line";

    Log::setRunning(true);
    Log::flush();

    auto lines = texts(fileLines());
    // The last three lines are compared as a group, which proves their order as well as their
    // presence.
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 3, lines.end()), (std::vector<std::string> { "one", "two", "three" }));
    auto console = consoleItems();
    EXPECT_EQ(std::vector<std::string>(console.end() - 3, console.end()),
        (std::vector<std::string> { "one", "two", "three" }));
    auto window = m_presenter.appended();
    ASSERT_EQ(window.size(), windowBefore + 3);
    EXPECT_NE(window.back().find("three\r\n"), std::string::npos);
    EXPECT_EQ(LogData::windowQueueSize(), 0u);
}

TEST_F(LogTest, ClearDiscardsWhatPauseHeld)
{
    m_presenter.setActive(true);
    Log::ensureInitialized();
    std::string before = fileContents();

    Log::setRunning(false);
    Log::msg("never written");
    Log::msg("nor this");
    // Empties the queue while the log is still paused, so resuming and flushing below find nothing
    // to write.
    LogData::clear();
    EXPECT_EQ(LogData::windowQueueSize(), 0u);
    EXPECT_FALSE(Log::isRunning()) << "clearing leaves the pause as it is";
    Log::setRunning(true);
    Log::flush();

    // Compares the entire file and not just its end, so neither the two lines nor a second header
    // may have been added.
    EXPECT_EQ(fileContents(), before);
    for (const auto& item : m_presenter.appended())
        EXPECT_EQ(item.find("never written"), std::string::npos);
}

TEST_F(LogTest, WindowItemsAreQueuedOnlyWhileTheWindowIsActive)
{
    Log::ensureInitialized();
    // The pause separates two things: no window item is queued and no button refresh is asked for,
    // yet the line itself is held and reaches the file once the log runs again.
    Log::setRunning(false);
    Log::msg("window closed");
    EXPECT_EQ(LogData::windowQueueSize(), 0u);
    EXPECT_EQ(m_presenter.refreshCount(), 0);
    Log::setRunning(true);
    Log::flush();
    EXPECT_TRUE(m_presenter.appended().empty());
    EXPECT_EQ(texts(fileLines()).back(), "window closed");
}

TEST_F(LogTest, DeletedFileIsRecreatedWithoutHeader)
{
    Log::msg("before");
    // The file goes, but the log still counts as started. The next line therefore creates it again
    // with neither the bare line nor the header.
    ASSERT_EQ(g_remove(m_logPath.c_str()), 0);

    Log::msg("after");

    auto lines = fileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(textOfFileLine(lines[0]), "after");
}

TEST_F(LogTest, UnwritableFileDoesNotStopConsoleOrWindow)
{
    // A folder cannot be opened for writing, even by root.
    Log::configure({ {}, "", "", "plivox-test", m_folder });
    m_presenter.setActive(true);

    Log::msg("still logged");

    EXPECT_EQ(consoleItems().back(), "still logged");
    // Asserted first, because back() on an empty vector is undefined.
    ASSERT_FALSE(m_presenter.appended().empty());
    EXPECT_NE(m_presenter.appended().back().find("still logged\r\n"), std::string::npos);
}

TEST_F(LogTest, SinkThatLogsWhileFlushingDoesNotDeadlock)
{
    m_presenter.setActive(true);
    Log::ensureInitialized();
    bool inside = false;
    m_presenter.setOnAppend([&](const std::string& text) {
        // Only the outer line triggers the inner one, and the flag makes sure that this happens
        // once, so the sink cannot keep feeding itself.
        if (inside || text.find("outer") == std::string::npos)
            return;
        inside = true;
        // This call arrives while the log is in the middle of handing out "outer". It must queue
        // its line and return; waiting for the flush to finish would block the thread on itself.
        Log::msg("from inside the window sink");
    });

    Log::msg("outer");

    // The inner line was queued while the outer one was between its window and file items.
    auto lines = texts(fileLines());
    // The test never calls flush, so both lines must have been written, once each, by the time the
    // outer call returned.
    EXPECT_EQ(countOf(lines, "outer"), 1u);
    EXPECT_EQ(countOf(lines, "from inside the window sink"), 1u);
    EXPECT_EQ(LogData::windowQueueSize(), 0u);
}

TEST_F(LogTest, ShowWindowInitializesAndDelegates)
{
    // Nothing has been logged yet, so the header found below was written by showing the window.
    Log::showWindow(true);
    EXPECT_EQ(countOf(texts(fileLines()), "Log opened."), 1u);
    EXPECT_TRUE(Log::isDebugLogWindowActive());
    Log::showWindow(false);
    EXPECT_FALSE(Log::isDebugLogWindowActive());
    EXPECT_EQ(m_presenter.showCalls(), (std::vector<bool> { true, false }));

    // Without a presenter the request has nowhere to go, and the window counts as inactive even
    // after being asked to show.
    Log::setWindowPresenter(nullptr);
    Log::showWindow(true);
    EXPECT_FALSE(Log::isDebugLogWindowActive());
}

TEST_F(LogTest, LogFileNameDefaultsToTheDocumentsFolder)
{
    EXPECT_EQ(Log::logFileName(), m_logPath);
    Log::configure({});
    std::string path = Log::logFileName();
    // The folder differs between machines, so only an absolute path and the file name at its end
    // are checked.
    EXPECT_TRUE(g_path_is_absolute(path.c_str())) << path;
    EXPECT_TRUE(g_str_has_suffix(path.c_str(), "/Plivox Desktop.log")) << path;
}

TEST_F(LogTest, ExitWritesShuttingDown)
{
    // The block runs in a child process, as std::exit would otherwise end the test run. The
    // closing line is written while the child exits, and the parent then reads it from the file
    // they share.
    EXPECT_EXIT(
        {
            Log::msg("last words");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    auto lines = texts(fileLines());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "last words");
    EXPECT_EQ(lines.back(), "Log shutting down.");
}

} // namespace
