/*
 * Routes a page line by level, to Log::msg() or straight to the last-lines ring.
 */
#include "log/PageLogLines.h"

#include "log/LastLogRing.h"
#include "log/Log.h"
#include "log/LogLevel.h"

void logPageLine(const std::string& line, int32_t level, bool debugMode)
{
    if (shouldLogMessageOfLevel(level, debugMode))
        Log::msg(line);
    else
        LastLogRing::shared().record(line);
}
