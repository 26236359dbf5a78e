/*
 * Builds each host command as a PageInvocation and hands it to the attached sink. The two-argument
 * commands share one helper that discards the outcome, while shutdown returns it to the caller.
 * The js_ overrides forward to the pointer versions, so both routes send the same invocation.
 */
#include "bridge/PagePort.h"

namespace {

// Null and a pointer to an empty string give the same result, so an argument keeps its position: a
// null account name with the ID "7" is sent as "", "7".
std::string textOrEmpty(const std::string* text)
{
    return text ? *text : std::string();
}

} // namespace

// The sink is tested first, so without one the result is false and the invocation is dropped, not
// queued for a later attach.
bool PagePort::send(PageInvocation invocation)
{
    return m_sink && m_sink->sendToPage(Action::invokePageFunction(std::move(invocation)));
}

void PagePort::sendTwoArguments(
    const char* function, const char* description, const std::string* first, const std::string* second)
{
    // The text is copied into the invocation, so the caller's strings need only last for this
    // call. A command that no page took is lost without the caller being told.
    static_cast<void>(
        send({ function, { textOrEmpty(first), textOrEmpty(second) }, PageInvocation::Form::Statement, description }));
}

bool PagePort::beginShutdown()
{
    // True means only that the sink took the command, not that the page has finished shutting
    // down.
    return send({ "pd.htmlApp.shutdown", {}, PageInvocation::Form::Expression, shutdownDescription });
}

void PagePort::acceptChat(const std::string* accountName, const std::string* chatObjectID)
{
    sendTwoArguments("pd.htmlApp.acceptChat", "accept chat from native", accountName, chatObjectID);
}

void PagePort::declineTransfer(const std::string* accountName, const std::string* chatObjectID)
{
    sendTwoArguments("pd.htmlApp.declineTransfer", "decline transfer from native", accountName, chatObjectID);
}

void PagePort::declineChat(const std::string* accountName, const std::string* chatObjectID)
{
    sendTwoArguments("pd.htmlApp.declineChat", "decline chat from native", accountName, chatObjectID);
}

void PagePort::gotoChat(const std::string* accountName, const std::string* chatObjectID)
{
    sendTwoArguments("pd.htmlApp.gotoChat", "goto chat from native", accountName, chatObjectID);
}

void PagePort::gotoVisitor(const std::string* accountName, const std::string* visitorID)
{
    sendTwoArguments("pd.htmlApp.gotoVisitor", "goto visitor from native", accountName, visitorID);
}

void PagePort::gotoStaff(const std::string* accountName, const std::string* staffID)
{
    sendTwoArguments("pd.htmlApp.gotoStaff", "goto staff from native", accountName, staffID);
}

void PagePort::showPreferences()
{
    // JavaScript names are case-sensitive, so the capital S must match the page's function.
    static_cast<void>(send({ "pd.htmlApp.ShowPreferences", {}, PageInvocation::Form::Statement, "Show preferences" }));
}

void PagePort::js_acceptChatWithAccountName(const std::string& accountName, const std::string& chatObjectID)
{
    acceptChat(&accountName, &chatObjectID);
}

void PagePort::js_declineTransferWithAccountName(const std::string& accountName, const std::string& chatObjectID)
{
    declineTransfer(&accountName, &chatObjectID);
}

void PagePort::js_declineChatWithAccountName(const std::string& accountName, const std::string& chatObjectID)
{
    declineChat(&accountName, &chatObjectID);
}

void PagePort::js_gotoChatWithAccountName(const std::string& accountName, const std::string& chatObjectID)
{
    gotoChat(&accountName, &chatObjectID);
}

void PagePort::js_gotoVisitorWithAccountName(const std::string& accountName, const std::string& visitorID)
{
    gotoVisitor(&accountName, &visitorID);
}

void PagePort::js_gotoStaffWithAccountName(const std::string& accountName, const std::string& staffID)
{
    gotoStaff(&accountName, &staffID);
}
