#pragma once

#include <optional>
#include <string>

// The named sounds that notifications ask for.
class NotificationSounds {
public:
    virtual ~NotificationSounds() = default;
    // The file of a bare sound name, for a service that plays sounds itself.
    virtual std::optional<std::string> fileForSound(const std::string& name) = 0;
    // Plays it in the host, for a service that does not.
    virtual void playNotificationSound(const std::string& name) = 0;
};
