#pragma once

#include <optional>
#include <string>

class AutostartLoginItem;

// Bundle utilities: the version, fresh identifiers, and starting at login.
class PXUtility {
public:
    // The bundle's "CFBundleShortVersionString", or none.
    static std::optional<std::string> getAppBundleVersion();
    // 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12.
    static std::string createUUID();

    // This executable's login item in the user's autostart folder.
    static AutostartLoginItem& loginItem();
    static std::optional<std::string> itemRefInLoginItems();
    static bool isLaunchAtStartup();
    static void setLaunchAtStartup(bool enabled);
};
