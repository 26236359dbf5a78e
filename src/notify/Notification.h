#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

// The user information of a notification: string keys ("accountName", "chatObjectID",
// "visitorID", "staffID", "notificationType") and string values.
using NotificationUserInfo = std::map<std::string, std::string>;

// One desktop notification as the presenter hands it to the centre.
struct Notification {
    enum class Style { Banner, Alert };

    std::string title;
    std::string subtitle;
    std::string informativeText;
    std::string identifier;
    // An alert has an action button, stays until the user responds and is never withdrawn by
    // the host on its own.
    Style style { Style::Banner };
    NotificationUserInfo userInfo;
    std::optional<std::string> actionButtonTitle;
    // None leaves the centre's own text for the button that dismisses.
    std::optional<std::string> otherButtonTitle;
    // A bare sound name; empty for none.
    std::string soundName;
    // The sound's file, set when the centre plays sounds itself and the name was found.
    std::string soundFile;
    std::chrono::system_clock::time_point deliveryDate;
};
