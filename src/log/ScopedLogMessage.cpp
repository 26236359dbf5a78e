/*
 * Brackets a stretch of work in the log, using the calling thread's indentation and a stopwatch
 * that starts at construction. The factories write the opening line and then indent; the
 * destructor undoes this in reverse and adds the elapsed time.
 */
#include "log/ScopedLogMessage.h"

#include "log/Log.h"

ScopedLogMessage::ScopedLogMessage(std::string label)
    : m_message(std::move(label))
{
    m_stopwatch.start();
}

std::unique_ptr<ScopedLogMessage> ScopedLogMessage::newWithMsg(std::string label)
{
    std::unique_ptr<ScopedLogMessage> scope(new ScopedLogMessage(std::move(label)));
    Log::msgFormat("%@ {", scope->m_message);
    // Raised after the opening line, so that line stays at the outer level.
    Log::setIndent(Log::indent() + 1);
    return scope;
}

std::unique_ptr<ScopedLogMessage> ScopedLogMessage::newWithMsgFormatV(
    std::string_view format, std::initializer_list<FormatArg> arguments)
{
    // The finished text goes on as a %@ argument, so percent signs in it are not interpreted
    // again.
    return newWithMsg(objectFormat(format, arguments));
}

std::unique_ptr<ScopedLogMessage> ScopedLogMessage::newEmpty()
{
    std::unique_ptr<ScopedLogMessage> scope(new ScopedLogMessage({}));
    Log::msg("{");
    Log::setIndent(Log::indent() + 1);
    return scope;
}

ScopedLogMessage::~ScopedLogMessage()
{
    if (m_leftOpen)
        return;
    // Lowered first, so the closing brace lines up with the opening line.
    Log::setIndent(Log::indent() - 1);
    double seconds = m_stopwatch.elapsed();
    try {
        Log::msgFormat("} (%.03f seconds) %@", seconds, message());
    } catch (...) {
        // Out of memory while formatting: the closing line is lost, the level is back all the same.
    }
}

std::string ScopedLogMessage::message() const
{
    std::lock_guard lock(m_messageLock);
    return m_message;
}

void ScopedLogMessage::setMessage(std::string message)
{
    std::lock_guard lock(m_messageLock);
    m_message = std::move(message);
}
