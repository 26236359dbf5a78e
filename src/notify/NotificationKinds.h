#pragma once

#include "notify/NotificationKind.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

class NotificationResponseCommands;
class NotificationPresenter;

// The nine kinds that the page raises, and how one is built and handed to the presenter.
class NotificationKinds {
public:
    static std::span<const NotificationKind> all();
    static const NotificationKind* named(std::string_view scriptName);

    // The script method's four strings, in its own order.
    using Arguments = std::array<std::string, 4>;

    static Notification notification(const NotificationKind&, const Arguments&);
    static void display(
        const NotificationKind&, const Arguments&, NotificationPresenter&, NotificationResponseCommands&);

    // The format with each "%@" filled in turn.
    static std::string identifier(
        std::string_view format, const std::string& accountName, const std::string& subjectID);
};
