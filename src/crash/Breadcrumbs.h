#pragma once

#include "util/Value.h"

#include <deque>
#include <mutex>
#include <string>
#include <string_view>

// The page's breadcrumbs ("addDebugBreadcrumb"): the latest ones, each with the moment it was
// left, travel with every report. Bounded in count and in the length of each message.
class Breadcrumbs {
public:
    static constexpr size_t capacity = 25;
    static constexpr size_t maxMessageBytes = 1024;

    void leave(std::string_view message);
    // Oldest first: [{"timestamp": ISO 8601 UTC, "name": message}].
    Value::Array snapshot() const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::deque<Value> m_crumbs;
};

// The text cut to at most maxBytes bytes, never inside a UTF-8 sequence.
std::string truncatedUTF8(std::string_view text, size_t maxBytes);
// Now, or the given seconds since 1970, as "2024-03-05T14:07:09.123Z".
std::string isoTimestampUTC(double secondsSince1970);
double secondsNow();
