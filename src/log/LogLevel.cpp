/*
 * Filters messages by level bits; level 6 passes even without debug mode.
 */
#include "log/LogLevel.h"

bool shouldLogMessageOfLevel(int32_t level, bool debugMode)
{
    if (level & 4)
        return true;
    return debugMode && (level & 2);
}
