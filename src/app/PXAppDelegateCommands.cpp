// The delegate's commands into the page. Each runs one pd.htmlApp entry point in the main frame
// (bridge/Commands.h has the script texts). Who calls them:
//   js_beginShutdown                      the quit handshake (applicationShouldTerminate), when
//                                         the application shell lands;
//   js_acceptChat…, js_declineTransfer…,  the action, close and click handlers of desktop
//   js_declineChat…, js_goto…             notifications (through DelegateChatCommands);
//   js_showPreferences                    the application menu's Preferences item, with the shell.
// Until then nothing calls them; their texts are tested against a script engine.
#include "app/PXAppDelegate.h"

#include "bridge/Commands.h"
#include "bridge/HostBridge.h"

bool PXAppDelegate::js_beginShutdown()
{
    return m_hostBridge && Commands::beginShutdown(*m_hostBridge);
}

void PXAppDelegate::js_acceptChatWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    if (m_hostBridge)
        Commands::acceptChat(*m_hostBridge, accountName, chatObjectID);
}

void PXAppDelegate::js_declineTransferWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    if (m_hostBridge)
        Commands::declineTransfer(*m_hostBridge, accountName, chatObjectID);
}

void PXAppDelegate::js_declineChatWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    if (m_hostBridge)
        Commands::declineChat(*m_hostBridge, accountName, chatObjectID);
}

void PXAppDelegate::js_gotoChatWithAccountName(const std::string* accountName, const std::string* chatObjectID)
{
    if (m_hostBridge)
        Commands::gotoChat(*m_hostBridge, accountName, chatObjectID);
}

void PXAppDelegate::js_gotoVisitorWithAccountName(const std::string* accountName, const std::string* visitorID)
{
    if (m_hostBridge)
        Commands::gotoVisitor(*m_hostBridge, accountName, visitorID);
}

void PXAppDelegate::js_gotoStaffWithAccountName(const std::string* accountName, const std::string* staffID)
{
    if (m_hostBridge)
        Commands::gotoStaff(*m_hostBridge, accountName, staffID);
}

void PXAppDelegate::js_showPreferences()
{
    if (m_hostBridge)
        Commands::showPreferences(*m_hostBridge);
}
