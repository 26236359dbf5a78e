#pragma once

#include "notify/Notification.h"
#include "notify/NotificationCapabilities.h"

#include <cstdint>
#include <gio/gio.h>
#include <string>

// The messages of the desktop's org.freedesktop.Notifications interface that the host uses.
namespace FreedesktopNotifications {

inline constexpr const char* serviceName = "org.freedesktop.Notifications";
inline constexpr const char* objectPath = "/org/freedesktop/Notifications";
inline constexpr const char* interfaceName = "org.freedesktop.Notifications";

// The action keys: the action button, the button that dismisses, and a click on the body.
inline constexpr const char* actionKey = "action";
inline constexpr const char* otherKey = "other";
inline constexpr const char* defaultKey = "default";

// Notify's parameters (susssasa{sv}i), floating. An alert gets the action and dismissing buttons,
// critical urgency and no expiry; a service with actions gets the click on the body for every
// notification. replacesId 0 asks for a new notification.
GVariant* notifyParameters(
    const std::string& applicationName, uint32_t replacesId, const Notification&, const NotificationCapabilities&);

// What GetCapabilities' answer (as) offers.
NotificationCapabilities capabilitiesFromAnswer(GVariant*);

} // namespace FreedesktopNotifications
