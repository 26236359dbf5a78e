/*
 * Turns a script call's four strings into a notification and its handlers, driven by a constant
 * table with one row per kind. display() is the path through it: the strings are put into a common
 * order, the texts are looked up, the identifier is filled in, and the row's three commands become
 * handlers that call back into NotificationResponseCommands. The presenter receives both and
 * decides which handler runs. Apart from the table there is no state here.
 */
#include "notify/NotificationKinds.h"

#include "notify/NotificationPresenter.h"
#include "script/NotificationResponseCommands.h"
#include "util/Localization.h"

namespace {

using Command = NotificationKind::Command;
using Parameters = NotificationKind::Parameters;
using Style = Notification::Style;

// A row ends with its commands in the order action, close, click. The first three rows share one
// identifier format, so a transfer for a chat replaces the incoming notification of the same
// account and chat on screen. The auto-accepted row borrows the incoming chat's texts, has no
// action button, and goes to the chat even when it is closed. A change to an identifier format
// changes which notifications replace one another.
constexpr std::array<NotificationKind, 9> s_kinds { {
    { "displayIncomingChatNotification", Parameters::SubjectFirst, "incomingChatNotification",
        "incomingChatNotification.acceptChat", "incomingChatNotification.decline", "IncomingChat/%@/chat#%@",
        "chatObjectID", "incoming chat", Style::Alert, Command::AcceptChat, Command::DeclineChat, Command::GotoChat },
    { "displayAutoAcceptedChatNotification", Parameters::SubjectFirst, "incomingChatNotification", "",
        "incomingChatNotification.ignore", "IncomingChat/%@/chat#%@", "chatObjectID", "incoming chat", Style::Banner,
        Command::GotoChat, Command::GotoChat, Command::GotoChat },
    { "displayIncomingChatTransferNotification", Parameters::SubjectFirst, "incomingTransferNotification",
        "incomingTransferNotification.acceptChat", "incomingTransferNotification.decline", "IncomingChat/%@/chat#%@",
        "chatObjectID", "transfer", Style::Alert, Command::AcceptChat, Command::DeclineTransfer, Command::GotoChat },
    { "displayNewVisitorNotification", Parameters::SoundFirst, "newVisitorNotification",
        "newVisitorNotification.acceptChat", "newVisitorNotification.ignore", "NewVisitor/%@/visitor#%@", "visitorID",
        "new visitor", Style::Banner, Command::GotoVisitor, Command::Nothing, Command::GotoVisitor },
    { "displayNewMessageNotification", Parameters::SoundFirst, "newMessageNotification",
        "newMessageNotification.acceptChat", "newMessageNotification.ignore", "NewMessage/%@/chat#%@", "chatObjectID",
        "new message", Style::Banner, Command::GotoChat, Command::Nothing, Command::GotoChat },
    { "displayStaffOnlineNotification", Parameters::SoundFirst, "staffOnlineNotification",
        "staffOnlineNotification.acceptChat", "staffOnlineNotification.ignore", "StaffOnline/%@/staff#%@", "staffID",
        "staff online", Style::Banner, Command::GotoStaff, Command::Nothing, Command::GotoStaff },
    { "displayStaffOfflineNotification", Parameters::SoundFirst, "staffOfflineNotification",
        "staffOfflineNotification.acceptChat", "staffOfflineNotification.ignore", "StaffOffline/%@/staff#%@", "staffID",
        "staff offline", Style::Banner, Command::GotoStaff, Command::Nothing, Command::GotoStaff },
    { "displayStaffAwayNotification", Parameters::SoundFirst, "staffAwayNotification",
        "staffAwayNotification.acceptChat", "staffAwayNotification.ignore", "StaffAway/%@/staff#%@", "staffID",
        "staff away", Style::Banner, Command::GotoStaff, Command::Nothing, Command::GotoStaff },
    { "displayStaffBusyNotification", Parameters::SoundFirst, "staffBusyNotification",
        "staffBusyNotification.acceptChat", "staffBusyNotification.ignore", "StaffBusy/%@/staff#%@", "staffID",
        "staff busy", Style::Banner, Command::GotoStaff, Command::Nothing, Command::GotoStaff },
} };

struct Subject {
    std::string accountName;
    std::string subjectID;
    std::string personName;
    std::string soundFile;
};

Subject subjectOf(const NotificationKind& kind, const NotificationKinds::Arguments& arguments)
{
    if (kind.parameters == Parameters::SubjectFirst)
        return { arguments[0], arguments[1], arguments[2], arguments[3] };
    // Reordered into the fields of Subject: { "work", "ping", "7", "Ann" } becomes account "work",
    // subject "7", person "Ann" and sound "ping".
    return { arguments[0], arguments[2], arguments[3], arguments[1] };
}

std::string text(std::string_view key, const std::vector<std::string>& arguments)
{
    return GetString(key, arguments, TextEncoding::None);
}

std::string text(std::string_view prefix, std::string_view suffix, const std::vector<std::string>& arguments)
{
    // The joined key is a temporary that lives until the inner call returns, long enough for the
    // string_view made from it.
    return text(std::string(prefix) + std::string(suffix), arguments);
}

// The handler holds the commands, the account name and the subject's identifier; the
// notification handed to it is not needed.
NotificationHandlers::Handler handlerFor(
    Command command, NotificationResponseCommands& commands, const Subject& subject)
{
    // The operations share one signature, account name then subject's identifier, so the switch
    // has just to pick a member pointer. A new command needs a case here, or the handler would
    // call through null.
    void (NotificationResponseCommands::*operation)(const std::string&, const std::string&) = nullptr;
    switch (command) {
    case Command::Nothing:
        // An empty handler, which the presenter tests for before it calls.
        return {};
    case Command::AcceptChat:
        operation = &NotificationResponseCommands::js_acceptChatWithAccountName;
        break;
    case Command::DeclineChat:
        operation = &NotificationResponseCommands::js_declineChatWithAccountName;
        break;
    case Command::DeclineTransfer:
        operation = &NotificationResponseCommands::js_declineTransferWithAccountName;
        break;
    case Command::GotoChat:
        operation = &NotificationResponseCommands::js_gotoChatWithAccountName;
        break;
    case Command::GotoVisitor:
        operation = &NotificationResponseCommands::js_gotoVisitorWithAccountName;
        break;
    case Command::GotoStaff:
        operation = &NotificationResponseCommands::js_gotoStaffWithAccountName;
        break;
    }
    // The strings are copied because the handler runs long after the Subject is gone. The commands
    // object is held by plain pointer and must outlive the handlers.
    return [commands = &commands, operation, accountName = subject.accountName, subjectID = subject.subjectID](
               const Notification&) { (commands->*operation)(accountName, subjectID); };
}

} // namespace

std::span<const NotificationKind> NotificationKinds::all()
{
    return s_kinds;
}

const NotificationKind* NotificationKinds::named(std::string_view scriptName)
{
    for (auto& kind : s_kinds) {
        // An exact, case-sensitive match. The pointer leads into the static table, so the caller
        // may keep it; an unknown name gives null.
        if (kind.scriptName == scriptName)
            return &kind;
    }
    return nullptr;
}

std::string NotificationKinds::identifier(
    std::string_view format, const std::string& accountName, const std::string& subjectID)
{
    std::string result;
    const std::string* fills[] = { &accountName, &subjectID };
    size_t filled = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // "NewVisitor/%@/visitor#%@" with "work" and "7" gives "NewVisitor/work/visitor#7".
        // Filled-in text is not scanned again, so an account name containing "%@" stays as it is.
        // A third "%@" or a lone "%" is copied literally.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@' && filled < 2) {
            result += *fills[filled++];
            ++i;
        } else
            result += format[i];
    }
    return result;
}

Notification NotificationKinds::notification(const NotificationKind& kind, const Arguments& arguments)
{
    Subject subject = subjectOf(kind, arguments);
    // The order matters to the localized texts: the account name is the first argument, the
    // person's name the second.
    std::vector<std::string> textArguments { subject.accountName, subject.personName };

    Notification notification;
    notification.title = text(kind.textKeyPrefix, ".title", textArguments);
    notification.subtitle = text(kind.textKeyPrefix, ".subtitle", textArguments);
    notification.informativeText = text(kind.textKeyPrefix, ".informativeText", textArguments);
    // The presenter's removal by account or chat matches on these entries. The subject is filed
    // under the kind's own key, so visitor and staff notifications have no "chatObjectID" and
    // removal by chat passes them by.
    notification.userInfo = {
        { std::string(kind.subjectKey), subject.subjectID },
        { "accountName", subject.accountName },
        { "notificationType", std::string(kind.notificationType) },
    };
    if (!kind.actionButtonKey.empty())
        notification.actionButtonTitle = text(kind.actionButtonKey, textArguments);
    // Set without a test for an empty key, unlike the action button: a new row in the table must
    // name a key here.
    notification.otherButtonTitle = text(kind.otherButtonKey, textArguments);
    notification.identifier = identifier(kind.identifierFormat, subject.accountName, subject.subjectID);
    notification.style = kind.style;
    // The name alone is set; the presenter fills in soundFile and deliveryDate when it displays
    // the notification.
    notification.soundName = subject.soundFile;
    return notification;
}

void NotificationKinds::display(const NotificationKind& kind, const Arguments& arguments,
    NotificationPresenter& presenter, NotificationResponseCommands& commands)
{
    Subject subject = subjectOf(kind, arguments);
    // Aggregate order: action, close, click, as NotificationHandlers declares them. Swapping two
    // would compile and send the wrong answer.
    NotificationHandlers handlers {
        handlerFor(kind.action, commands, subject),
        handlerFor(kind.close, commands, subject),
        handlerFor(kind.click, commands, subject),
    };
    presenter.displayGenericNotificationWithTitle(notification(kind, arguments), std::move(handlers));
}
