#pragma once

#include "log/Stopwatch.h"
#include "util/ObjectFormat.h"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// A stretch of work in the log. Creating one writes "<label> {" (or "{" without a label) and
// indents every later line of the calling thread by one more level; destroying it takes the
// level away again and writes "} (<seconds, three decimals> seconds) <label>". Nested scopes
// make the log an indented outline with timings:
//
//     auto scope = ScopedLogMessage::newWithMsgFormat("Loading %@", name);
//     ... // lines logged here by this thread are indented
//     // the closing line is written when `scope` goes
//
// Create and destroy a scope on the same thread: the indentation belongs to the thread.
class ScopedLogMessage {
public:
    static std::unique_ptr<ScopedLogMessage> newWithMsg(std::string label);
    // printf-style with %@ (util/ObjectFormat.h). For a label taken as it is, even with a percent
    // sign in it, use newWithMsgFormat("%@", label).
    template <typename... Args>
    static std::unique_ptr<ScopedLogMessage> newWithMsgFormat(const char* format, const Args&... args)
    {
        return newWithMsgFormatV(format, { FormatArg(args)... });
    }
    static std::unique_ptr<ScopedLogMessage> newWithMsgFormatV(
        std::string_view format, std::initializer_list<FormatArg> arguments);
    // No label: "{" ... "} (0.250 seconds) " (the closing line ends in the blank).
    static std::unique_ptr<ScopedLogMessage> newEmpty();

    ~ScopedLogMessage();
    ScopedLogMessage(const ScopedLogMessage&) = delete;
    ScopedLogMessage& operator=(const ScopedLogMessage&) = delete;

    std::string message() const;
    void setMessage(std::string);

    // The scope is dropped without its closing line and without giving back its level: in the
    // log it stays open for the rest of the process (what happens to the page's scopes that the
    // page never closed, when the host ends).
    void leaveOpen() { m_leftOpen = true; }

private:
    explicit ScopedLogMessage(std::string label);

    Stopwatch m_stopwatch;
    mutable std::mutex m_messageLock;
    std::string m_message;
    bool m_leftOpen { false };
};

// ScopedLogMessage::newWithMsgFormat as a free function.
template <typename... Args>
std::unique_ptr<ScopedLogMessage> newLogMessageScope(const char* format, const Args&... args)
{
    return ScopedLogMessage::newWithMsgFormatV(format, { FormatArg(args)... });
}
