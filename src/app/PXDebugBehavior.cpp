/*
 * Answers which developer features are on from the PX_DEBUG_BUILD macro and the altDown flag;
 * crash reporting is on only without the macro.
 */
#include "app/PXDebugBehavior.h"

bool PXDebugBehavior::isDebugBuild()
{
#ifdef PX_DEBUG_BUILD
    return true;
#else
    return false;
#endif
}

bool PXDebugBehavior::enableWebKitExtrasAtStartup(bool altDown)
{
    return altDown || isDebugBuild();
}

bool PXDebugBehavior::launchWithDebugFeaturesAlreadyEnabledWithAltDown(bool altDown, bool)
{
    return altDown;
}

bool PXDebugBehavior::enableCrashReporting()
{
    return !isDebugBuild();
}
