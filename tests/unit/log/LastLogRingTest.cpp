/*
 * Checks the ring that keeps the last twenty log lines as Base64 text. A logged line passes
 * through the log's hook into the ring, and the tests take a snapshot, decode it and strip time
 * and thread to get the message back. The ring is one shared object that outlives a test, so it is
 * emptied before and after each one. Further cases cover suspension, the second copy with its own
 * slots, and several threads writing at once.
 */
#include "LogTestFixture.h"

#include "log/LastLogRing.h"
#include "util/Base64.h"

#include <regex>
#include <thread>

namespace {

std::string decoded(const std::string& entry)
{
    auto bytes = dataFromBase64String(entry);
    return { bytes.begin(), bytes.end() };
}

// The text of a hook line ("<timestamp> t:<thread>: <indent><text>").
std::string textOfHookLine(const std::string& line)
{
    static const std::regex hookLine(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d t:\d{3,}: (.*)$)");
    std::smatch match;
    // A line in another form comes back marked instead of empty, so the failing comparison prints
    // what was really there.
    return std::regex_match(line, match, hookLine) ? match[1].str() : "(not a hook line) " + line;
}

class LastLogRingTest : public LogTestFixture {
protected:
    void SetUp() override
    {
        LogTestFixture::SetUp();
        LastLogRing::shared().clear();
        installLastLogRing();
        Log::ensureInitialized(); // the header lines first, so a case counts its own lines only
        // The header has just gone through the newly installed ring, so it is emptied a second
        // time.
        LastLogRing::shared().clear();
    }
    void TearDown() override
    {
        LastLogRing::shared().clear();
        LogTestFixture::TearDown();
    }
};

struct RingCase {
    int linesLogged;
    int firstKept; // number of the oldest line still held (1-based), 0 when none
};

TEST_F(LastLogRingTest, HoldsTheLastTwentyLinesOldestFirst)
{
    const RingCase cases[] = { { 0, 0 }, { 1, 1 }, { 19, 1 }, { 20, 1 }, { 21, 2 }, { 25, 6 } };
    for (const auto& ring : cases) {
        LastLogRing::shared().clear();
        for (int i = 1; i <= ring.linesLogged; ++i)
            Log::msgFormat("line %d", i);

        auto entries = LastLogRing::shared().snapshot();
        // Nothing logged needs its own branch, as the formula would give 0 - 0 + 1 = 1.
        int expectedCount = ring.firstKept ? ring.linesLogged - ring.firstKept + 1 : 0;
        ASSERT_EQ(int(entries.size()), expectedCount) << ring.linesLogged << " lines logged";
        for (int i = 0; i < expectedCount; ++i) {
            EXPECT_EQ(entries[i].find_first_of("\r\n"), std::string::npos) << "one Base64 line per entry";
            EXPECT_EQ(textOfHookLine(decoded(entries[i])), "line " + std::to_string(ring.firstKept + i))
                << ring.linesLogged << " lines logged, entry " << i;
        }
    }
}

TEST_F(LastLogRingTest, KeepsTheLineAsTheHookSawItIndentationAndUTF8Included)
{
    // Two levels of two spaces each give the four spaces expected below. The level stays set on
    // the thread, so it is put back to 0 afterwards.
    Log::setIndent(2);
    Log::msg("Grüße – done");
    Log::setIndent(0);
    auto entries = LastLogRing::shared().snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(textOfHookLine(decoded(entries[0])), "    Grüße – done");
}

TEST_F(LastLogRingTest, TakesNoLinesWhileSuspendedButTheLinesStillReachTheFile)
{
    Log::msg("before");
    {
        ScopedIncrementer handling(LastLogRing::shared().suspensions());
        {
            ScopedIncrementer nested(LastLogRing::shared().suspensions());
            Log::msg("nested handling");
        }
        // Suspension is a counter and not a flag: leaving the inner scope lowers it from 2 to 1,
        // so this line is still held back.
        Log::msg("handling");
        // Another thread's lines are held back too.
        std::thread([] { Log::msg("other thread"); }).join();
    }
    Log::msg("after");

    std::vector<std::string> kept;
    for (const auto& entry : LastLogRing::shared().snapshot())
        kept.push_back(textOfHookLine(decoded(entry)));
    EXPECT_EQ(kept, (std::vector<std::string> { "before", "after" }));
    EXPECT_EQ(LastLogRing::shared().suspensions().load(), 0);

    std::vector<std::string> written;
    // The file shows that suspension affects the ring alone; the three lines missing from the
    // snapshot must all be found here.
    for (const auto& line : fileLines())
        written.push_back(textOfFileLine(line));
    for (const char* text : { "nested handling", "handling", "other thread" })
        EXPECT_NE(std::find(written.begin(), written.end(), text), written.end()) << text;
}

TEST_F(LastLogRingTest, SuspensionEndsWhenTheScopeIsLeftByAnException)
{
    // Unwinding destroys the incrementer and so lowers the counter. If it stayed at 1, the line
    // logged afterwards would be missing and the snapshot empty.
    try {
        ScopedIncrementer handling(LastLogRing::shared().suspensions());
        throw std::runtime_error("unpacking failed");
    } catch (const std::runtime_error&) {
    }
    Log::msg("recorded again");
    EXPECT_EQ(LastLogRing::shared().snapshot().size(), 1u);
}

TEST_F(LastLogRingTest, TheSignalSafeCopyFollowsTheRing)
{
    // Three lines more than there are slots, so the copy has wrapped round and the order of its
    // slots is no longer taken for granted.
    for (int i = 1; i <= 23; ++i)
        Log::msgFormat("line %d", i);
    const auto& copy = LastLogRing::shared().signalSafeCopy();
    ASSERT_EQ(copy.count.load(), LastLogRing::capacity);
    auto entries = LastLogRing::shared().snapshot();
    for (size_t i = 0; i < LastLogRing::capacity; ++i) {
        // In a full ring the slot to be written next holds the oldest entry, so reading starts
        // there. Were next 3, the entries would come from slots 3 to 19 and then 0 to 2.
        size_t slot = (copy.next.load() + i) % LastLogRing::capacity;
        // The stored length sets the end of the text; no terminating zero is relied on.
        std::string text(copy.slots[slot].data(), copy.lengths[slot].load());
        EXPECT_EQ(text, entries[i]) << "entry " << i;
    }
}

TEST_F(LastLogRingTest, ConcurrentWritersNeverLeaveMoreThanTwentyEntries)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Log::msgFormat("writer %d line %d", t, i);
        });
    for (auto& writer : writers)
        writer.join();
    auto entries = LastLogRing::shared().snapshot();
    ASSERT_EQ(entries.size(), LastLogRing::capacity);
    // 800 lines compete for twenty places, so which ones survive is open. Each survivor must still
    // decode to one whole hook line, as a torn one would come back with the "(not a hook line)"
    // mark.
    for (const auto& entry : entries)
        EXPECT_TRUE(textOfHookLine(decoded(entry)).starts_with("writer ")) << decoded(entry);
}

} // namespace
