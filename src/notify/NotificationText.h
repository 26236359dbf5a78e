#pragma once

#include "notify/Notification.h"

#include <string>

enum class BodyMarkup { Plain, Markup };

// The body a notification service shows: the subtitle over the informative text. A service
// that reads markup gets the page's texts escaped, so they show as they were written.
std::string notificationBody(const Notification&, BodyMarkup);
