#include "log/LastLogRing.h"

#include "log/Log.h"
#include "util/Base64.h"

#include <algorithm>
#include <cstring>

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
    size_t length = 0;
    auto encoded = NewBase64Encode(line.data(), line.size(), Base64Lines::Single, &length);
    if (!encoded)
        return true;
    std::string entry(encoded.get(), length);

    std::lock_guard lock(m_lock);
    copyForSignals(entry);
    m_lines.push_back(std::move(entry));
    while (m_lines.size() > capacity)
        m_lines.pop_front();
    return true;
}

void LastLogRing::copyForSignals(const std::string& entry)
{
    uint32_t slot = m_copy.next.load(std::memory_order_relaxed);
    size_t length = std::min(entry.size(), slotSize);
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
    return { m_lines.begin(), m_lines.end() };
}

void LastLogRing::clear()
{
    std::lock_guard lock(m_lock);
    m_lines.clear();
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
