#pragma once

#include <cstdint>
#include <gio/gio.h>
#include <optional>
#include <string>

// The dock badge on Linux: the launcher's count (com.canonical.Unity.LauncherEntry "Update"
// on the session bus) for a numeric label, and the label itself in the window title.
struct BadgeState {
    bool countVisible { false };
    int64_t count { 0 };
    std::optional<std::string> titleLabel; // none: no badge
};

// None or an empty label removes the badge; a whole number shows as the count.
BadgeState badgeStateForLabel(const std::string* label);
std::string windowTitleWithBadge(const std::string& baseTitle, const BadgeState&);

class LauncherBadge {
public:
    explicit LauncherBadge(std::string desktopFileId); // e.g. "com.plivox.desktop.desktop"

    // Emits the launcher update; false when there is no session bus.
    bool publish(const BadgeState&);

    // The signal's arguments: (s app_uri, a{sv} {"count": x, "count-visible": b}).
    GVariant* updateParameters(const BadgeState&) const;

private:
    std::string m_applicationURI;
};
