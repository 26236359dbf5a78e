#pragma once

#include "notify/Notification.h"

#include <functional>

// The three handlers of a notification; an empty one does nothing.
struct NotificationHandlers {
    using Handler = std::function<void(const Notification&)>;

    Handler actionHandler;
    Handler closeHandler;
    Handler clickHandler;
};
