#pragma once

#include <string>

// The commands that the user's response to a notification sends into the hosted application.
// The page port implements them; each calls one pd.htmlApp entry point in the page.
class NotificationResponseCommands {
public:
    virtual ~NotificationResponseCommands() = default;
    virtual void js_acceptChatWithAccountName(const std::string& accountName, const std::string& chatObjectID) = 0;
    virtual void js_declineTransferWithAccountName(const std::string& accountName, const std::string& chatObjectID) = 0;
    virtual void js_declineChatWithAccountName(const std::string& accountName, const std::string& chatObjectID) = 0;
    virtual void js_gotoChatWithAccountName(const std::string& accountName, const std::string& chatObjectID) = 0;
    virtual void js_gotoVisitorWithAccountName(const std::string& accountName, const std::string& visitorID) = 0;
    virtual void js_gotoStaffWithAccountName(const std::string& accountName, const std::string& staffID) = 0;
};
