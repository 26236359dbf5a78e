#pragma once

#include "script/ScriptRunner.h"

#include <string>

// The host's commands into the hosted application, each one call of a pd.htmlApp entry point
// in the main frame. Every argument passes through the script string literal form, so no text
// can end the literal or add code; a missing argument is the empty string.
class Commands {
public:
    // The description the shutdown command travels with; the page names it when it threw.
    static constexpr const char* shutdownDescription = "shutdown";
    // False when no page took the command.
    [[nodiscard]] static bool beginShutdown(ScriptRunner&);
    static void acceptChat(ScriptRunner&, const std::string* accountName, const std::string* chatObjectID);
    static void declineTransfer(ScriptRunner&, const std::string* accountName, const std::string* chatObjectID);
    static void declineChat(ScriptRunner&, const std::string* accountName, const std::string* chatObjectID);
    static void gotoChat(ScriptRunner&, const std::string* accountName, const std::string* chatObjectID);
    static void gotoVisitor(ScriptRunner&, const std::string* accountName, const std::string* visitorID);
    static void gotoStaff(ScriptRunner&, const std::string* accountName, const std::string* staffID);
    static void showPreferences(ScriptRunner&);

    // The script text of a two-argument command, for the template "name(%@, %@);".
    static std::string twoArgumentScript(const char* templateText, const std::string* first, const std::string* second);
};
