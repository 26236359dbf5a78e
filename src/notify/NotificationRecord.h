#pragma once

#include "notify/ActivationType.h"
#include "notify/Notification.h"
#include "notify/NotificationHandlers.h"

#include <optional>

// The registry's entry for one identifier: its handlers, what removal requests match against,
// and how the user activated it, once they have.
struct NotificationRecord {
    NotificationHandlers handlers;
    NotificationUserInfo userInfo;
    std::optional<ActivationType> activationType;
};
