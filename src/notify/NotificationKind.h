#pragma once

#include "notify/Notification.h"

#include <string_view>

// One kind of notification that the page raises: where its texts come from, how it is named
// and what each of its handlers sends back.
struct NotificationKind {
    enum class Command { Nothing, AcceptChat, DeclineChat, DeclineTransfer, GotoChat, GotoVisitor, GotoStaff };
    // The order of the script method's four strings.
    enum class Parameters {
        SubjectFirst, // accountName, subject's identifier, person's name, soundFile
        SoundFirst, // accountName, soundFile, subject's identifier, person's name
    };

    std::string_view scriptName;
    Parameters parameters;
    std::string_view textKeyPrefix; // its keys are the prefix and ".title", ".subtitle", ".informativeText"
    std::string_view actionButtonKey; // empty: no action button title
    std::string_view otherButtonKey;
    std::string_view identifierFormat; // the account name, then the subject's identifier
    std::string_view subjectKey;
    std::string_view notificationType;
    Notification::Style style;
    Command action;
    Command close;
    Command click;
};
