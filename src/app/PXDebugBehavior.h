#pragma once

// The build's switches for the developer features.
class PXDebugBehavior {
public:
    static bool isDebugBuild();
    static bool enableWebKitExtrasAtStartup(bool altDown);
    static bool launchWithDebugFeaturesAlreadyEnabledWithAltDown(bool altDown, bool shiftPressed);
    static bool enableCrashReporting();
};
