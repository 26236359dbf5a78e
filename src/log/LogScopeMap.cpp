/*
 * Holds each open scope under a fresh identifier until close() removes it or the map itself goes
 * away.
 */
#include "log/LogScopeMap.h"

#include "log/LogLevel.h"
#include "util/UUID.h"

LogScopeMap::~LogScopeMap()
{
    // Must run before the map destroys the scopes, so that their destruction writes no closing
    // lines.
    for (auto& [identifier, scope] : m_scopes)
        scope->leaveOpen();
}

std::string LogScopeMap::open(std::string_view message, int32_t level, bool debugMode)
{
    if (!shouldLogMessageOfLevel(level, debugMode))
        return std::string(notOpened);
    auto scope = ScopedLogMessage::newWithMsg(std::string(message));
    std::string identifier = createUUID();
    m_scopes[identifier] = std::move(scope);
    return identifier;
}

void LogScopeMap::close(std::string_view identifier)
{
    auto entry = m_scopes.find(identifier);
    if (entry == m_scopes.end())
        return;
    // Out of the map before its closing line is written.
    auto scope = std::move(entry->second);
    // Erasing invalidates entry; the scope itself ends when this function returns.
    m_scopes.erase(entry);
}
