/*
 * Keeps the newest log lines as Base64 in a ring guarded by a mutex, and mirrors each into fixed
 * slots that can be read without that lock. Once installed as the log's hook, record() receives
 * each line before it is written.
 */
#include "log/LastLogRing.h"

#include "log/Log.h"
#include "util/Base64.h"

#include <algorithm>
#include <cstring>
#include <new>

LastLogRing& LastLogRing::shared()
{
    // Never destroyed: threads and exit handlers log while the process ends.
    static LastLogRing* s_ring = new LastLogRing;
    return *s_ring;
}

bool LastLogRing::record(std::string_view line)
{
    if (isSuspended())
        return true;
    std::lock_guard lock(m_lock);
    std::string& entry = m_entries[m_next];
    bool encoded = false;
    try {
        encoded = base64EncodeInto(line, entry);
    } catch (const std::bad_alloc&) {
        entry.clear();
    }
    // As m_next stays put, a full ring drops to 19 entries and snapshot() starts at m_next + 1,
    // just past the emptied one.
    if (!encoded) {
        // The line is left out; the entry it would have replaced, the oldest, is gone already.
        if (m_count == capacity)
            --m_count;
        return true;
    }
    copyForSignals(entry);
    m_next = (m_next + 1) % capacity;
    m_count = std::min(m_count + 1, capacity);
    return true;
}

void LastLogRing::copyForSignals(const std::string& entry)
{
    // Relaxed loads are enough for next and count, because their writers hold m_lock.
    uint32_t slot = m_copy.next.load(std::memory_order_relaxed);
    size_t length = std::min(entry.size(), slotSize);
    // Zero marks the slot as empty while its bytes are replaced.
    m_copy.lengths[slot].store(0, std::memory_order_release);
    std::memcpy(m_copy.slots[slot].data(), entry.data(), length);
    m_copy.lengths[slot].store(uint32_t(length), std::memory_order_release);
    m_copy.next.store((slot + 1) % capacity, std::memory_order_release);
    uint32_t count = m_copy.count.load(std::memory_order_relaxed);
    if (count < capacity)
        m_copy.count.store(count + 1, std::memory_order_release);
}

std::vector<std::string> LastLogRing::snapshot() const
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> lines;
    lines.reserve(m_count);
    // Adding capacity first keeps the unsigned index from wrapping: m_next 3 with 3 lines starts
    // at 0, with 20 lines at 3.
    for (size_t i = 0; i < m_count; ++i)
        lines.push_back(m_entries[(m_next + capacity - m_count + i) % capacity]);
    return lines;
}

void LastLogRing::clear()
{
    std::lock_guard lock(m_lock);
    for (auto& entry : m_entries)
        entry.clear();
    m_next = 0;
    m_count = 0;
    m_copy.next = 0;
    m_copy.count = 0;
    for (auto& length : m_copy.lengths)
        length = 0;
}

void installLastLogRing()
{
    LastLogRing& ring = LastLogRing::shared();
    ring.suspensions() = 0;
    Log::setHook([&ring](const std::string& line) { return ring.record(line); });
}
