#pragma once

#include "bridge/PageActionSink.h"
#include "script/NotificationResponseCommands.h"
#include "script/PageState.h"

#include <functional>
#include <string>

// The host's port into the page: the page's state as the host knows it, and the host's commands
// into the hosted application, each one call of a pd.htmlApp entry point in the main frame, sent
// as a typed invocation (the function and its string arguments, never script text). The page sees
// the call `pd.htmlApp.acceptChat("…", "…");` would make, in the same try wrapper; a missing
// argument is the empty string.
class PagePort final : public NotificationResponseCommands, public PageState {
public:
    // The description the shutdown command travels with; the page names it when it threw.
    static constexpr const char* shutdownDescription = "shutdown";

    PagePort() = default;
    // Until a sink is attached (the bridge has not started), commands go nowhere.
    void attach(PageActionSink* sink) { m_sink = sink; }

    // False when no page took the command.
    [[nodiscard]] bool beginShutdown();
    void acceptChat(const std::string* accountName, const std::string* chatObjectID);
    void declineTransfer(const std::string* accountName, const std::string* chatObjectID);
    void declineChat(const std::string* accountName, const std::string* chatObjectID);
    void gotoChat(const std::string* accountName, const std::string* chatObjectID);
    void gotoVisitor(const std::string* accountName, const std::string* visitorID);
    void gotoStaff(const std::string* accountName, const std::string* staffID);
    void showPreferences();

    // The notification handlers' commands.
    void js_acceptChatWithAccountName(const std::string& accountName, const std::string& chatObjectID) override;
    void js_declineTransferWithAccountName(const std::string& accountName, const std::string& chatObjectID) override;
    void js_declineChatWithAccountName(const std::string& accountName, const std::string& chatObjectID) override;
    void js_gotoChatWithAccountName(const std::string& accountName, const std::string& chatObjectID) override;
    void js_gotoVisitorWithAccountName(const std::string& accountName, const std::string& visitorID) override;
    void js_gotoStaffWithAccountName(const std::string& accountName, const std::string& staffID) override;

    bool jsInitialized() const override { return m_jsInitialized; }
    void setJsInitialized(bool ready) { m_jsInitialized = ready; }
    bool isDebugMode() const override { return m_isDebugMode; }
    void setIsDebugMode(bool on) { m_isDebugMode = on; }
    int64_t logSensitiveData() const override { return m_logSensitiveData; }
    void setLogSensitiveData(int64_t value) { m_logSensitiveData = value; }
    int64_t logVerboseData() const override { return m_logVerboseData; }
    void setLogVerboseData(int64_t value) { m_logVerboseData = value; }

private:
    bool send(PageInvocation);
    void sendTwoArguments(
        const char* function, const char* description, const std::string* first, const std::string* second);

    PageActionSink* m_sink { nullptr };
    bool m_jsInitialized { false };
    bool m_isDebugMode { false };
    int64_t m_logSensitiveData { 0 };
    int64_t m_logVerboseData { 1 };
};
