#pragma once

#include "FakeIdleDesktop.h"
#include "script/ScriptRunner.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// A command the page heard, at the fake time it came.
struct Report {
    int64_t atMS;
    std::string entry;
    bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& report)
{
    return out << report.entry << "@" << report.atMS;
}

// The page as the idle detection sees it: each command it runs, with the fake time.
class RecordingPage final : public ScriptRunner {
public:
    explicit RecordingPage(FakeIdleDesktop& desktop)
        : m_desktop(desktop)
    {
    }
    void runScript(std::string code, std::string description) override
    {
        if (code == "pd.htmlApp.onUserIdle();" && description == "user now idle")
            reports.push_back({ m_desktop.nowMS(), "idle" });
        else if (code == "pd.htmlApp.onUserActive();" && description == "user now active")
            reports.push_back({ m_desktop.nowMS(), "active" });
        else
            reports.push_back({ m_desktop.nowMS(), "unexpected: " + code + " / " + description });
        if (onReport)
            onReport();
    }
    std::vector<Report> reports;
    std::function<void()> onReport;

private:
    FakeIdleDesktop& m_desktop;
};
