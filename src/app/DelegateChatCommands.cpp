/*
 * Passes each chat command on to the application delegate's method of the same name, with no
 * checks of its own. The delegate takes pointers where this interface has references, so the
 * addresses of the arguments are passed: they are never null, even for an empty string, and are
 * sure to hold only for the length of the call.
 */
#include "app/DelegateChatCommands.h"

#include "app/PXAppDelegate.h"

void DelegateChatCommands::js_acceptChatWithAccountName(const std::string& accountName, const std::string& chatObjectID)
{
    m_delegate.js_acceptChatWithAccountName(&accountName, &chatObjectID);
}

void DelegateChatCommands::js_declineTransferWithAccountName(
    const std::string& accountName, const std::string& chatObjectID)
{
    m_delegate.js_declineTransferWithAccountName(&accountName, &chatObjectID);
}

void DelegateChatCommands::js_declineChatWithAccountName(
    const std::string& accountName, const std::string& chatObjectID)
{
    m_delegate.js_declineChatWithAccountName(&accountName, &chatObjectID);
}

void DelegateChatCommands::js_gotoChatWithAccountName(const std::string& accountName, const std::string& chatObjectID)
{
    m_delegate.js_gotoChatWithAccountName(&accountName, &chatObjectID);
}

void DelegateChatCommands::js_gotoVisitorWithAccountName(const std::string& accountName, const std::string& visitorID)
{
    m_delegate.js_gotoVisitorWithAccountName(&accountName, &visitorID);
}

void DelegateChatCommands::js_gotoStaffWithAccountName(const std::string& accountName, const std::string& staffID)
{
    m_delegate.js_gotoStaffWithAccountName(&accountName, &staffID);
}
