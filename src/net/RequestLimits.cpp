/*
 * Turns build settings into the two default limit sets: a setting left undefined stops the build
 * with a message, and both sets share one answer size limit and differ only in their time limit.
 */
#include "net/RequestLimits.h"

#ifndef PX_REQUEST_TIME_LIMIT_SECONDS
#error "PX_REQUEST_TIME_LIMIT_SECONDS is a build setting (src/net/CMakeLists.txt)"
#endif
#ifndef PX_UPLOAD_TIME_LIMIT_SECONDS
#error "PX_UPLOAD_TIME_LIMIT_SECONDS is a build setting (src/net/CMakeLists.txt)"
#endif
#ifndef PX_ANSWER_SIZE_LIMIT_BYTES
#error "PX_ANSWER_SIZE_LIMIT_BYTES is a build setting (src/net/CMakeLists.txt)"
#endif

RequestLimits RequestLimits::forAnswers()
{
    return { std::chrono::seconds(PX_REQUEST_TIME_LIMIT_SECONDS), PX_ANSWER_SIZE_LIMIT_BYTES };
}

RequestLimits RequestLimits::forUploads()
{
    return { std::chrono::seconds(PX_UPLOAD_TIME_LIMIT_SECONDS), PX_ANSWER_SIZE_LIMIT_BYTES };
}
