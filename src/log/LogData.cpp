/*
 * Keeps the pending items and the thread names in one process-wide state, reached through state()
 * and guarded by its single lock. Callers add to one queue at a time, and clearNSLog() hands all
 * three over together for writing outside the lock.
 */
#include "log/LogData.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace {

struct State {
    std::mutex lock;
    std::unordered_map<uint64_t, std::string> threadNames;
    LogData::Items queues;
};

State& state()
{
    // Never destroyed: threads may log while the process exits.
    static State* s_state = new State;
    return *s_state;
}

} // namespace

void LogData::clear()
{
    State& s = state();
    std::unordered_map<uint64_t, std::string> oldNames;
    Items oldQueues;
    {
        // Only the swaps happen under the lock. The old contents are freed after it is released,
        // so other threads do not wait for that.
        std::lock_guard lock(s.lock);
        std::swap(oldNames, s.threadNames);
        std::swap(oldQueues, s.queues);
    }
}

LogData::Items LogData::clearNSLog()
{
    State& s = state();
    Items taken;
    std::lock_guard lock(s.lock);
    // An item added after this swap belongs to the next take, and none is handed out twice.
    std::swap(taken, s.queues);
    return taken;
}

void LogData::addItemToNSLogQueue(std::string item)
{
    State& s = state();
    std::lock_guard lock(s.lock);
    s.queues.console.enqueue(std::move(item));
}

void LogData::addItemToWindowQueue(std::string item)
{
    State& s = state();
    std::lock_guard lock(s.lock);
    s.queues.window.enqueue(std::move(item));
}

void LogData::addItemToFileQueue(std::string item)
{
    State& s = state();
    std::lock_guard lock(s.lock);
    s.queues.file.enqueue(std::move(item));
}

size_t LogData::windowQueueSize()
{
    State& s = state();
    std::lock_guard lock(s.lock);
    return s.queues.window.size();
}

std::string LogData::nameForThreadKey(uint64_t key)
{
    State& s = state();
    std::lock_guard lock(s.lock);
    auto found = s.threadNames.find(key);
    if (found != s.threadNames.end())
        return found->second;
    char name[24];
    // The size before the insertion is the next number: with two names stored, a new key gets
    // "002".
    std::snprintf(name, sizeof name, "%03lu", static_cast<unsigned long>(s.threadNames.size()));
    s.threadNames.emplace(key, name);
    return name;
}
