#pragma once

#include "log/Log.h"

#include <algorithm>
#include <string>
#include <vector>

// Takes the log's lines for the test instead of the sinks, while it lives.
class CapturedLog {
public:
    CapturedLog()
    {
        Log::setHook([this](const std::string& line) {
            lines.push_back(line);
            return false;
        });
    }
    ~CapturedLog() { Log::setHook(nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // How many lines hold the text.
    size_t count(const std::string& text) const
    {
        return std::count_if(
            lines.begin(), lines.end(), [&](auto& line) { return line.find(text) != std::string::npos; });
    }
    bool contains(const std::string& text) const { return count(text) > 0; }

    std::vector<std::string> lines;
};
