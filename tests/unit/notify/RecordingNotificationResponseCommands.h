/*
 * Lets a test see which response commands were sent: each override hands its two strings unchanged
 * to one helper, which appends a line to a public list.
 */
#pragma once

#include "script/NotificationResponseCommands.h"

#include <string>
#include <vector>

// Writes each command as "name(first, second)".
class RecordingNotificationResponseCommands final : public NotificationResponseCommands {
public:
    void js_acceptChatWithAccountName(const std::string& a, const std::string& b) override
    {
        record("acceptChat", a, b);
    }
    void js_declineTransferWithAccountName(const std::string& a, const std::string& b) override
    {
        record("declineTransfer", a, b);
    }
    void js_declineChatWithAccountName(const std::string& a, const std::string& b) override
    {
        record("declineChat", a, b);
    }
    void js_gotoChatWithAccountName(const std::string& a, const std::string& b) override { record("gotoChat", a, b); }
    void js_gotoVisitorWithAccountName(const std::string& a, const std::string& b) override
    {
        record("gotoVisitor", a, b);
    }
    void js_gotoStaffWithAccountName(const std::string& a, const std::string& b) override { record("gotoStaff", a, b); }

    // Kept in the order of the calls and not cleared here, so entries add up over the object's
    // life.
    std::vector<std::string> sent;

private:
    // For example, "acceptChat" with "a" and "42" gives "acceptChat(a, 42)". Nothing is escaped.
    void record(const char* name, const std::string& first, const std::string& second)
    {
        sent.push_back(std::string(name) + "(" + first + ", " + second + ")");
    }
};
