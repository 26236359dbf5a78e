#include "desktop/IdleScriptMethods.h"

#include "desktop/UserIdleRegistration.h"
#include "script/MethodDispatcher.h"

#include <algorithm>
#include <cstdint>
#include <limits>

void bindIdleMethods(MethodDispatcher& methods, UserIdleRegistration& registration)
{
    methods.bind("registerUserIdleOrActiveSettings", [&registration](MethodCall& call) {
        // The page's number as a signed 32-bit count of minutes; beyond that range, its ends.
        int64_t minutes = std::clamp<int64_t>(
            call.integer(0), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        registration.registerUserIdleOrActiveSettings(static_cast<int32_t>(minutes));
        return Value();
    });
}
