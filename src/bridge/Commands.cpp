/*
 * Builds short JavaScript calls on pd.htmlApp and hands them to the ScriptRunner the caller
 * supplies. The commands with two arguments share one path: both strings become script literals,
 * are put into a template and run with no result. The two without arguments send fixed text, and
 * beginShutdown alone reports whether a page took its script. No state is kept between calls.
 */
#include "bridge/Commands.h"

#include "util/ObjectFormat.h"
#include "util/ScriptLiteral.h"

namespace {

// Null yields the two quote characters rather than nothing, so the script keeps an argument in
// each place: with both null, gotoChat runs pd.htmlApp.gotoChat("", "");.
std::string literal(const std::string* text)
{
    return text ? stringToJavascriptStringLiteral(*text) : std::string("\"\"");
}

void runTwoArgumentCommand(ScriptRunner& runner, const char* templateText, const char* description,
    const std::string* first, const std::string* second)
{
    runner.runScript(Commands::twoArgumentScript(templateText, first, second), description);
}

} // namespace

std::string Commands::twoArgumentScript(const char* templateText, const std::string* first, const std::string* second)
{
    // The literals bring their own quotes, so a template writes %@ bare and has exactly two of
    // them, filled in order.
    return objectFormat(templateText, { literal(first), literal(second) });
}

bool Commands::beginShutdown(ScriptRunner& runner)
{
    // The result tells about delivery only, not that the page's shutdown has run or succeeded.
    return runner.runScriptInPage("pd.htmlApp.shutdown()", shutdownDescription);
}

void Commands::acceptChat(ScriptRunner& runner, const std::string* accountName, const std::string* chatObjectID)
{
    runTwoArgumentCommand(
        runner, "pd.htmlApp.acceptChat(%@, %@);", "accept chat from native", accountName, chatObjectID);
}

void Commands::declineTransfer(ScriptRunner& runner, const std::string* accountName, const std::string* chatObjectID)
{
    runTwoArgumentCommand(
        runner, "pd.htmlApp.declineTransfer(%@, %@);", "decline transfer from native", accountName, chatObjectID);
}

void Commands::declineChat(ScriptRunner& runner, const std::string* accountName, const std::string* chatObjectID)
{
    runTwoArgumentCommand(
        runner, "pd.htmlApp.declineChat(%@, %@);", "decline chat from native", accountName, chatObjectID);
}

void Commands::gotoChat(ScriptRunner& runner, const std::string* accountName, const std::string* chatObjectID)
{
    runTwoArgumentCommand(runner, "pd.htmlApp.gotoChat(%@, %@);", "goto chat from native", accountName, chatObjectID);
}

void Commands::gotoVisitor(ScriptRunner& runner, const std::string* accountName, const std::string* visitorID)
{
    runTwoArgumentCommand(
        runner, "pd.htmlApp.gotoVisitor(%@, %@);", "goto visitor from native", accountName, visitorID);
}

void Commands::gotoStaff(ScriptRunner& runner, const std::string* accountName, const std::string* staffID)
{
    runTwoArgumentCommand(runner, "pd.htmlApp.gotoStaff(%@, %@);", "goto staff from native", accountName, staffID);
}

void Commands::showPreferences(ScriptRunner& runner)
{
    runner.runScript("pd.htmlApp.ShowPreferences();", "Show preferences");
}
