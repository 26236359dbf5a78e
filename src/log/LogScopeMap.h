#pragma once

#include "log/ScopedLogMessage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// The scopes the page opened ("logOpenScope") and has not closed yet ("logCloseScope"), by
// identifier. Used on the main thread only, where all of the page's calls arrive, so the main
// thread's indentation stays the page's outline.
class LogScopeMap {
public:
    // What the page gets when its level is not written (then nothing is opened or logged).
    static constexpr std::string_view notOpened = "nope";

    LogScopeMap() = default;
    // The scopes still open stay open in the log: no closing lines.
    ~LogScopeMap();
    LogScopeMap(const LogScopeMap&) = delete;
    LogScopeMap& operator=(const LogScopeMap&) = delete;

    // With a level the log writes (log/LogLevel.h), opens a scope labelled `message` and returns
    // its new identifier (util/UUID.h); otherwise returns notOpened.
    std::string open(std::string_view message, int32_t level, bool debugMode);
    // Closes the scope, which writes its closing line. An identifier not open (never opened,
    // already closed, notOpened) changes nothing.
    void close(std::string_view identifier);

    size_t size() const { return m_scopes.size(); }

private:
    std::map<std::string, std::unique_ptr<ScopedLogMessage>, std::less<>> m_scopes;
};
