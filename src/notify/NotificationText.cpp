/*
 * Builds a notification's body by escaping each text on its own and then joining them.
 */
#include "notify/NotificationText.h"

#include "util/GUniquePtr.h"

#include <glib.h>

namespace {

std::string escaped(const std::string& text, BodyMarkup markup)
{
    if (markup == BodyMarkup::Plain)
        return text;
    GUniquePtr<char> escapedText(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
    return escapedText.get();
}

} // namespace

std::string notificationBody(const Notification& notification, BodyMarkup markup)
{
    std::string body = escaped(notification.subtitle, markup);
    if (!notification.informativeText.empty()) {
        // The line break goes only between two texts: an empty subtitle with "B" gives just "B".
        if (!body.empty())
            body += '\n';
        body += escaped(notification.informativeText, markup);
    }
    return body;
}
