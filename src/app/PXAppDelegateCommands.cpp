// The delegate's commands into the page, each sent by the page port as one call of a pd.htmlApp
// entry point in the main frame. Who calls them:
//   js_beginShutdown                      the quit handshake (applicationShouldTerminate);
//   js_showPreferences                    the application menu's Preferences item.
// The notification handlers send theirs to the page port directly.
#include "app/PXAppDelegate.h"

bool PXAppDelegate::js_beginShutdown()
{
    return m_pagePort.beginShutdown();
}

void PXAppDelegate::js_acceptChatWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    m_pagePort.acceptChat(accountName, chatObjectID);
}

void PXAppDelegate::js_declineTransferWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    m_pagePort.declineTransfer(accountName, chatObjectID);
}

void PXAppDelegate::js_declineChatWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    m_pagePort.declineChat(accountName, chatObjectID);
}

void PXAppDelegate::js_gotoChatWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    m_pagePort.gotoChat(accountName, chatObjectID);
}

void PXAppDelegate::js_gotoVisitorWithAccountName(const std::string* accountName, const std::string* visitorID)
{
    m_pagePort.gotoVisitor(accountName, visitorID);
}

void PXAppDelegate::js_gotoStaffWithAccountName(const std::string* accountName, const std::string* staffID)
{
    m_pagePort.gotoStaff(accountName, staffID);
}

void PXAppDelegate::js_showPreferences()
{
    m_pagePort.showPreferences();
}
