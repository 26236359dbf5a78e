#pragma once

#include <string>

// Runs host script in the page's main frame, with the page's error capture.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    virtual void runScript(std::string code, std::string description) = 0;
};
