#pragma once

#include <string>

// Runs host script in the page's main frame, with the page's error capture.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    virtual void runScript(std::string code, std::string description) = 0;
    // The same, saying whether a page took the script: false when it was dropped for want of one.
    // A runner that always has its page takes everything.
    [[nodiscard]] virtual bool runScriptInPage(std::string code, std::string description)
    {
        runScript(std::move(code), std::move(description));
        return true;
    }
};
