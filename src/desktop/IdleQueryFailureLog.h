#pragma once

#include "log/Log.h"

#include <string>

// One log line per run of failed idle-time queries: a source that stops answering says so once,
// and again only after it has answered in between.
class IdleQueryFailureLog {
public:
    void failed(const std::string& line)
    {
        if (!m_inRun)
            Log::msg(line);
        m_inRun = true;
    }
    void succeeded() { m_inRun = false; }

private:
    bool m_inRun { false };
};
