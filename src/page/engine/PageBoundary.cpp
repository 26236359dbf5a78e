/*
 * Passes a failure's place on with the page log as its reporter.
 */
#include "page/engine/PageBoundary.h"

#include "page/engine/PageLog.h"

void reportPageBoundaryFailure(const char* place) noexcept
{
    reportBoundaryFailure(place, writeBoundaryFailureToPageLog);
}
