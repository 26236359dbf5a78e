#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The last lines of the log, kept for crash reports: at most 20, oldest first, each the Base64
// text (one line, no breaks) of the line's UTF-8 bytes. Fed by the log's line hook from every
// thread. While suspended (exception handling, report logging, script-exception unpacking, on
// any thread) it takes no lines, so a report shows what led up to the failure and not the
// handling of it.
class LastLogRing {
public:
    static constexpr size_t capacity = 20;

    // A copy of each entry for the fatal-signal recorder, which may read it only without locks:
    // fixed slots, each cut to slotSize bytes. A reader racing a writer may see one slot torn,
    // never out of bounds.
    static constexpr size_t slotSize = 2048;
    struct SignalSafeCopy {
        std::array<std::array<char, slotSize>, capacity> slots {};
        std::array<std::atomic<uint32_t>, capacity> lengths {};
        std::atomic<uint32_t> next { 0 }; // the slot the next line goes to
        std::atomic<uint32_t> count { 0 };
    };

    // The process's ring.
    static LastLogRing& shared();

    // The line hook: records the line unless suspended; always lets the line through.
    bool record(std::string_view line);
    std::vector<std::string> snapshot() const;
    // Forgets every line (tests only; the host never clears its ring).
    void clear();

    std::atomic<int32_t>& suspensions() { return m_suspensions; }
    bool isSuspended() const { return m_suspensions.load(std::memory_order_relaxed) > 0; }

    const SignalSafeCopy& signalSafeCopy() const { return m_copy; }

private:
    void copyForSignals(const std::string& entry);

    mutable std::mutex m_lock;
    // Each entry's storage is kept and written over: a line costs no allocation once every
    // entry has grown to the lines' size.
    std::array<std::string, capacity> m_entries;
    size_t m_next { 0 }; // the entry the next line goes to
    size_t m_count { 0 };
    std::atomic<int32_t> m_suspensions { 0 };
    SignalSafeCopy m_copy;
};

// Adds 1 to a counter while it lives, however the scope ends.
class ScopedIncrementer {
public:
    explicit ScopedIncrementer(std::atomic<int32_t>& counter)
        : m_counter(counter)
    {
        ++m_counter;
    }
    ~ScopedIncrementer() { --m_counter; }
    ScopedIncrementer(const ScopedIncrementer&) = delete;
    ScopedIncrementer& operator=(const ScopedIncrementer&) = delete;

private:
    std::atomic<int32_t>& m_counter;
};

// Installs the shared ring as the log's line hook; done first at startup, before anything logs.
void installLastLogRing();
