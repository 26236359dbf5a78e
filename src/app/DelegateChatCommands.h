/*
 * Lets code that knows only the ChatCommands interface send its commands to PXAppDelegate, which
 * is just declared here, so that including this header does not bring in the delegate's.
 */
#pragma once

#include "notify/ChatCommands.h"

class PXAppDelegate;

// The delegate's commands into the page, as the notification handlers send them.
class DelegateChatCommands final : public ChatCommands {
public:
    explicit DelegateChatCommands(PXAppDelegate& delegate)
        : m_delegate(delegate)
    {
    }

    void js_acceptChatWithAccountName(const std::string& accountName, const std::string& chatObjectID) override;
    void js_declineTransferWithAccountName(const std::string& accountName, const std::string& chatObjectID) override;
    void js_declineChatWithAccountName(const std::string& accountName, const std::string& chatObjectID) override;
    void js_gotoChatWithAccountName(const std::string& accountName, const std::string& chatObjectID) override;
    void js_gotoVisitorWithAccountName(const std::string& accountName, const std::string& visitorID) override;
    void js_gotoStaffWithAccountName(const std::string& accountName, const std::string& staffID) override;

private:
    // Not owned: the delegate has to outlive this object, as a reference cannot be cleared or
    // pointed elsewhere.
    PXAppDelegate& m_delegate;
};
