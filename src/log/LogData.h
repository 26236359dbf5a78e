#pragma once

#include "log/LogQueue.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The log's pending output and its thread-name table, behind one lock. Every operation is
// atomic with respect to the others.
class LogData {
public:
    struct Items {
        LogQueue<std::string> console;
        LogQueue<std::string> window;
        LogQueue<std::string> file;

        bool empty() const { return console.empty() && window.empty() && file.empty(); }
    };

    // Discards every pending item and restarts thread numbering at "000".
    static void clear();
    // Takes all three queues at once, leaving them empty.
    static Items clearNSLog();

    static void addItemToNSLogQueue(std::string);
    static void addItemToWindowQueue(std::string);
    static void addItemToFileQueue(std::string);
    static size_t windowQueueSize();

    // The name of the thread with this key ("000", "001", ... in order of first use).
    static std::string nameForThreadKey(uint64_t key);
};
