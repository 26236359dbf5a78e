#pragma once

#include "desktop/IdleClock.h"
#include "desktop/IdleEnvironment.h"
#include "desktop/SystemIdleTime.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A desktop whose clock moves only when the test says so, with input at the times the test
// says. Timers fire in due order as the clock passes them; every firing is counted as one
// wake-up of the main loop. The idle time is answered at once, unless the test makes queries
// fail or holds their answers back (a source that asks another process). With watches on, it
// also wakes watches as a compositor does: an idle watch when the idle time reaches its
// threshold, an active watch at the next input; each firing is one wake-up too.
class FakeIdleDesktop final : public IdleClock, public SystemIdleTime, public IdleWatches {
public:
    IdleEnvironment environment() { return { *this, *this }; }

    int64_t nowMicroseconds() const override { return m_now; }
    int64_t nowMS() const { return m_now / 1000; }

    void queryIdleTime(Answer answer) override
    {
        if (m_holdAnswers) {
            m_heldAnswers.push_back(std::move(answer));
            return;
        }
        auto idle = read();
        answer(idle);
    }

    void offerWatches() { m_offerWatches = true; }
    IdleWatches* watches() override { return m_offerWatches ? this : nullptr; }
    std::unique_ptr<Watch> watchIdle(int64_t thresholdMS, std::function<void()> fired) override
    {
        return addWatch(WatchEntry::Idle, thresholdMS, std::move(fired));
    }
    std::unique_ptr<Watch> watchActive(std::function<void()> fired) override
    {
        return addWatch(WatchEntry::Active, 0, std::move(fired));
    }
    size_t liveWatches()
    {
        pruneWatches();
        return m_watches.size();
    }
    size_t watchesAdded() const { return m_watchesAdded; }

    // Queries answer none from now on (true) or the idle time again (false).
    void setQueriesFail(bool fail) { m_queriesFail = fail; }
    bool queriesFail() const { return m_queriesFail; }
    // Only the given one of the further queries fails (1 is the next).
    void failRead(int reads) { m_failAfterReads = reads; }
    // Queries wait for answerHeldQueries() from now on.
    void holdAnswers() { m_holdAnswers = true; }
    size_t heldQueries() const { return m_heldAnswers.size(); }
    // Answers the queries waiting, oldest first, with the idle time of now; later ones answer
    // at once again.
    void answerHeldQueries()
    {
        m_holdAnswers = false;
        auto held = std::move(m_heldAnswers);
        m_heldAnswers.clear();
        for (auto& answer : held) {
            auto idle = read();
            answer(idle);
        }
    }

    std::unique_ptr<Timer> startRepeating(int64_t durationMS, int64_t leewayMS, std::function<void()> tick) override
    {
        auto entry = std::make_shared<Entry>();
        entry->periodMS = std::max<int64_t>(durationMS, 0);
        entry->leewayMS = leewayMS;
        entry->due = saturatedAdd(m_now, entry->periodMS);
        entry->tick = std::move(tick);
        m_entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    void inputAt(int64_t ms) { m_lastInput = ms * 1000; }
    // Microseconds each idle-time query waits before and after the answer is measured, in turn.
    void setQueryWaits(std::vector<std::pair<int64_t, int64_t>> waits) { m_queryWaits = std::move(waits); }
    void inputNow() { m_lastInput = m_now; }
    // Input arrives right after the given number of further idle-time reads.
    void inputAfterReads(int reads) { m_inputAfterReads = reads; }

    // Moves the clock to `ms`, firing every timer and watch that falls due on the way (a watch
    // already due fires at the current time).
    void advanceTo(int64_t ms)
    {
        int64_t target = ms * 1000;
        while (true) {
            if (auto watch = nextDueWatch(target)) {
                m_now = std::max(m_now, watchDue(**watch));
                (*watch)->done = true;
                ++m_wakeUps;
                auto fired = std::move((*watch)->fired);
                fired();
                continue;
            }
            auto next = nextDue();
            if (!next || (*next)->due > target)
                break;
            auto entry = *next;
            m_now = std::max(m_now, entry->due);
            entry->due = saturatedAdd(m_now, std::max<int64_t>(entry->periodMS, 1));
            ++m_wakeUps;
            auto tick = entry->tick;
            tick();
        }
        m_now = std::max(m_now, target);
    }

    size_t runningTimers()
    {
        prune();
        return m_entries.size();
    }
    // The due time (ms) of the only running timer, or -1.
    int64_t onlyTimerDueMS()
    {
        prune();
        return m_entries.size() == 1 ? m_entries.front()->due / 1000 : -1;
    }
    int64_t onlyTimerPeriodMS()
    {
        prune();
        return m_entries.size() == 1 ? m_entries.front()->periodMS : -1;
    }
    size_t wakeUps() const { return m_wakeUps; }
    size_t idleReads() const { return m_idleReads; }

private:
    struct WatchEntry {
        enum Kind { Idle, Active } kind;
        int64_t thresholdMS { 0 };
        // The last input when the watch was added; an active watch waits for a later one.
        int64_t inputAtStart { 0 };
        std::function<void()> fired;
        bool done { false };
        bool removed { false };
    };
    class WatchHandle final : public Watch {
    public:
        explicit WatchHandle(std::shared_ptr<WatchEntry> entry)
            : m_entry(std::move(entry))
        {
        }
        ~WatchHandle() override { m_entry->removed = true; }

    private:
        std::shared_ptr<WatchEntry> m_entry;
    };
    std::unique_ptr<Watch> addWatch(WatchEntry::Kind kind, int64_t thresholdMS, std::function<void()> fired)
    {
        auto entry = std::make_shared<WatchEntry>();
        entry->kind = kind;
        entry->thresholdMS = thresholdMS;
        entry->inputAtStart = m_lastInput;
        entry->fired = std::move(fired);
        m_watches.push_back(entry);
        ++m_watchesAdded;
        return std::make_unique<WatchHandle>(entry);
    }
    // When the watch fires (microseconds), or none while it waits for input.
    std::optional<int64_t> watchDueOrNone(const WatchEntry& watch) const
    {
        if (watch.kind == WatchEntry::Active)
            return m_lastInput > watch.inputAtStart ? std::optional<int64_t>(m_lastInput) : std::nullopt;
        return saturatedAdd(m_lastInput, watch.thresholdMS);
    }
    int64_t watchDue(const WatchEntry& watch) const { return std::max(m_now, *watchDueOrNone(watch)); }
    std::optional<std::shared_ptr<WatchEntry>> nextDueWatch(int64_t target)
    {
        pruneWatches();
        std::optional<std::shared_ptr<WatchEntry>> best;
        for (auto& watch : m_watches) {
            if (watch->done || !watchDueOrNone(*watch) || watchDue(*watch) > target)
                continue;
            if (!best || watchDue(*watch) < watchDue(**best))
                best = watch;
        }
        // Timers due before it go first.
        auto timer = nextDue();
        if (best && timer && (*timer)->due < watchDue(**best))
            return std::nullopt;
        return best;
    }
    void pruneWatches()
    {
        m_watches.remove_if([](auto& watch) { return watch->removed; });
    }

    struct Entry {
        int64_t due { 0 };
        int64_t periodMS { 0 };
        int64_t leewayMS { 0 };
        std::function<void()> tick;
        bool stopped { false };
    };
    class Handle final : public Timer {
    public:
        explicit Handle(std::shared_ptr<Entry> entry)
            : m_entry(std::move(entry))
        {
        }
        ~Handle() override { m_entry->stopped = true; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    // One idle-time query; a failing one is counted too.
    std::optional<int64_t> read()
    {
        ++m_idleReads;
        // A query over a socket: the answer is measured part of the way through the wait.
        int64_t waitBefore = 0;
        int64_t waitAfter = 0;
        if (!m_queryWaits.empty()) {
            waitBefore = m_queryWaits.front().first;
            waitAfter = m_queryWaits.front().second;
            m_queryWaits.push_back(m_queryWaits.front());
            m_queryWaits.erase(m_queryWaits.begin());
        }
        m_now += waitBefore;
        struct After {
            int64_t& now;
            int64_t wait;
            ~After() { now += wait; }
        } after { m_now, waitAfter };
        if (m_inputAfterReads && --*m_inputAfterReads == 0) {
            m_inputAfterReads.reset();
            m_lastInput = m_now;
        }
        if (m_failAfterReads && --*m_failAfterReads == 0) {
            m_failAfterReads.reset();
            return std::nullopt;
        }
        if (m_queriesFail)
            return std::nullopt;
        return (m_now - m_lastInput) / 1000;
    }

    static int64_t saturatedAdd(int64_t fromMicroseconds, int64_t ms)
    {
        constexpr int64_t maximum = std::numeric_limits<int64_t>::max();
        // From a time before 0 (input before the case starts) the sum cannot pass the maximum.
        return ms > (maximum - std::max<int64_t>(fromMicroseconds, 0)) / 1000 ? maximum : fromMicroseconds + ms * 1000;
    }
    void prune()
    {
        m_entries.remove_if([](auto& entry) { return entry->stopped; });
    }
    std::optional<std::shared_ptr<Entry>> nextDue()
    {
        prune();
        if (m_entries.empty())
            return std::nullopt;
        return *std::min_element(m_entries.begin(), m_entries.end(), [](auto& a, auto& b) { return a->due < b->due; });
    }

    int64_t m_now { 0 };
    int64_t m_lastInput { 0 };
    std::optional<int> m_inputAfterReads;
    std::optional<int> m_failAfterReads;
    bool m_queriesFail { false };
    bool m_holdAnswers { false };
    std::vector<Answer> m_heldAnswers;
    std::vector<std::pair<int64_t, int64_t>> m_queryWaits;
    size_t m_wakeUps { 0 };
    size_t m_idleReads { 0 };
    std::list<std::shared_ptr<Entry>> m_entries;
    bool m_offerWatches { false };
    std::list<std::shared_ptr<WatchEntry>> m_watches;
    size_t m_watchesAdded { 0 };
};
