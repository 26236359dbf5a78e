#include "desktop/NotifiedIdleTime.h"

#include <algorithm>
#include <vector>

struct NotifiedIdleTime::Entry {
    bool idle { false };
    int64_t thresholdMS { 0 };
    std::function<void()> fired;
    std::unique_ptr<IdleClock::Timer> soon;
    bool waitsForRest { false };
    bool removed { false };
};

namespace {

class EntryHandle final : public IdleWatches::Watch {
public:
    explicit EntryHandle(std::shared_ptr<NotifiedIdleTime::Entry> entry)
        : m_entry(std::move(entry))
    {
    }
    ~EntryHandle() override
    {
        m_entry->removed = true;
        m_entry->fired = nullptr;
        m_entry->soon.reset();
    }

private:
    std::shared_ptr<NotifiedIdleTime::Entry> m_entry;
};

} // namespace

NotifiedIdleTime::NotifiedIdleTime(IdleClock& clock, IdleNotifications& notifications)
    : m_clock(clock)
    , m_notifications(notifications)
{
}

NotifiedIdleTime::~NotifiedIdleTime()
{
    // Handles still held elsewhere find their entries spent.
    for (auto& entry : m_entries) {
        entry->fired = nullptr;
        entry->soon.reset();
    }
}

std::unique_ptr<NotifiedIdleTime::Tracker> NotifiedIdleTime::track(int64_t thresholdMS, int64_t knownIdleMS)
{
    auto tracker = std::make_unique<Tracker>();
    tracker->thresholdMS = thresholdMS;
    // Beyond the longest timeout, a timer waits for the rest once it is idle.
    tracker->timeoutMS = std::min(thresholdMS - knownIdleMS, IdleNotifications::maximumTimeoutMS);
    tracker->knownIdleMS = knownIdleMS;
    Tracker* raw = tracker.get();
    // The notification goes with its tracker, so neither function outlives it.
    tracker->notification = m_notifications.notifyAfter(
        tracker->timeoutMS, [this, raw] { idled(raw); }, [this, raw] { resumed(raw); });
    return tracker;
}

std::optional<int64_t> NotifiedIdleTime::knownIdleMS() const
{
    std::optional<int64_t> known;
    for (const Tracker* tracker : { m_threshold.get(), m_witness.get(), m_nextInput.get() }) {
        if (!tracker || !tracker->idledAtMicroseconds)
            continue;
        int64_t since = std::max<int64_t>(m_clock.nowMicroseconds() - *tracker->idledAtMicroseconds, 0) / 1000;
        known = std::max(known.value_or(0), tracker->knownIdleMS + tracker->timeoutMS + since);
    }
    return known;
}

void NotifiedIdleTime::queryIdleTime(Answer answer)
{
    answer(knownIdleMS().value_or(0));
}

std::unique_ptr<IdleWatches::Watch> NotifiedIdleTime::watchIdle(int64_t thresholdMS, std::function<void()> fired)
{
    auto entry = std::make_shared<Entry>();
    entry->idle = true;
    entry->thresholdMS = std::max<int64_t>(thresholdMS, 0);
    entry->fired = std::move(fired);
    m_entries.push_back(entry);

    auto known = knownIdleMS();
    if (known && *known >= entry->thresholdMS) {
        fireSoon(entry);
    } else if (!m_threshold || m_threshold->idledAtMicroseconds || m_threshold->thresholdMS != entry->thresholdMS) {
        // A new notification counts from its creation: one made while the user is known to be
        // away already waits only for the rest of the threshold, as long as no input comes.
        if (m_threshold && m_threshold->idledAtMicroseconds && !(m_witness && m_witness->idledAtMicroseconds))
            m_witness = std::move(m_threshold);
        m_threshold = track(entry->thresholdMS, known.value_or(0));
    }
    return std::make_unique<EntryHandle>(entry);
}

std::unique_ptr<IdleWatches::Watch> NotifiedIdleTime::watchActive(std::function<void()> fired)
{
    auto entry = std::make_shared<Entry>();
    entry->fired = std::move(fired);
    m_entries.push_back(entry);
    bool idleNow
        = (m_threshold && m_threshold->idledAtMicroseconds) || (m_nextInput && m_nextInput->idledAtMicroseconds);
    if (!idleNow && !m_nextInput)
        m_nextInput = track(0, 0);
    return std::make_unique<EntryHandle>(entry);
}

void NotifiedIdleTime::idled(Tracker* tracker)
{
    tracker->idledAtMicroseconds = m_clock.nowMicroseconds();
    fire(true);
}

void NotifiedIdleTime::resumed(Tracker* tracker)
{
    tracker->idledAtMicroseconds.reset();
    // Input: a head start no longer holds (from now on the whole threshold), and nothing needs
    // witnessing. Either may end the notification running this.
    if (m_threshold && m_threshold->knownIdleMS)
        m_threshold = track(m_threshold->thresholdMS, 0);
    m_witness.reset();
    // Input stops the wait for the rest of a threshold beyond the longest timeout.
    for (auto& entry : m_entries) {
        if (entry->idle && entry->waitsForRest)
            entry->soon.reset();
        entry->waitsForRest = false;
    }
    fire(false);
    // A notification without timeout turns idle at every pause; it stays only while needed.
    bool waitingForInput
        = std::any_of(m_entries.begin(), m_entries.end(), [](auto& entry) { return !entry->idle && entry->fired; });
    if (!waitingForInput)
        m_nextInput.reset();
}

void NotifiedIdleTime::fireSoon(const std::shared_ptr<Entry>& entry, int64_t afterMS)
{
    std::weak_ptr<Entry> weak = entry;
    entry->soon = m_clock.startRepeating(afterMS, 0, [weak] {
        auto entry = weak.lock();
        if (!entry || !entry->fired)
            return;
        auto fired = std::move(entry->fired);
        entry->fired = nullptr;
        entry->soon.reset();
        fired();
    });
}

void NotifiedIdleTime::fire(bool idle)
{
    m_entries.remove_if([](auto& entry) { return entry->removed || !entry->fired; });
    int64_t known = knownIdleMS().value_or(0);
    std::vector<std::shared_ptr<Entry>> due;
    for (auto& entry : m_entries) {
        // One added past its threshold fires soon anyway.
        if (entry->idle != idle || (entry->soon && !entry->waitsForRest))
            continue;
        if (idle && entry->thresholdMS > known) {
            // Short of the threshold by what the notifications vouch for now: a timer for the
            // rest, until a notification tells more.
            entry->waitsForRest = true;
            fireSoon(entry, entry->thresholdMS - known);
            continue;
        }
        entry->soon.reset();
        entry->waitsForRest = false;
        due.push_back(entry);
    }
    for (auto& entry : due) {
        // One firing may remove the watch of another.
        if (entry->removed || !entry->fired)
            continue;
        auto fired = std::move(entry->fired);
        entry->fired = nullptr;
        fired();
    }
}
