/*
 * Checks three decisions that need no window: what a script dialog shows, which context menu items
 * are left out, and what command line a relaunch uses. Dialogs and menu items are mapped by plain
 * functions from WebKit's constants. The relaunch arguments are passed on to parseLaunchOptions,
 * so writer and reader are held to the same format.
 */
#include "app/LaunchOptions.h"
#include "app/Relaunch.h"
#include "app/ScriptDialogs.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(ScriptPanels, AlertAndConfirmShowTheMessageAsItIs)
{
    // Contains format specifiers, a placeholder and a backslash followed by the letter n. Any
    // formatting or unescaping on the way to the panel would change the text and fail the
    // comparison.
    const std::string message = "100%@ done %d %s {0} \\n";
    auto alert = scriptPanelFor(WEBKIT_SCRIPT_DIALOG_ALERT, message);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, message);
    EXPECT_EQ(alert->title, "Plivox Desktop");
    EXPECT_EQ(alert->buttons, std::vector<std::string> { "OK" });

    auto confirm = scriptPanelFor(WEBKIT_SCRIPT_DIALOG_CONFIRM, message);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->message, message);
    EXPECT_EQ(confirm->buttons, (std::vector<std::string> { "OK", "Cancel" })) << "the default button first";

    // A prompt yields no panel, so callers have to check the result before using it.
    EXPECT_FALSE(scriptPanelFor(WEBKIT_SCRIPT_DIALOG_PROMPT, message));
}

TEST(ScriptPanels, OutsideDebugModeReloadAndInspectElementAreLeftOut)
{
    struct Case {
        WebKitContextMenuAction action;
        bool leftOutNormally;
    };
    const Case cases[] = {
        { WEBKIT_CONTEXT_MENU_ACTION_RELOAD, true },
        { WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, true },
        { WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, false },
        { WEBKIT_CONTEXT_MENU_ACTION_COPY, false },
        { WEBKIT_CONTEXT_MENU_ACTION_STOP, false },
        { WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        EXPECT_EQ(leaveOutOfContextMenu(c.action, false), c.leftOutNormally);
        EXPECT_FALSE(leaveOutOfContextMenu(c.action, true)) << "debug mode shows the engine's items";
    }
}

TEST(Relaunch, TheNewProcessIsThisExecutableWithItsPathAsOneArgument)
{
    // The space, the quotes and the shell syntax must all stay inside the first argument, exactly
    // as written.
    std::string path = "/opt/My \"Apps\"/$(touch pwned)/plivox-desktop";
    auto arguments = Relaunch::arguments(path, 1.0f, 4242);
    // The process id comes before the delay, and 1.0f is written with six decimals as 1.000000.
    EXPECT_EQ(arguments, (std::vector<std::string> { path, "--relaunch-after", "4242", "1.000000" }));

    // ... and the new process reads the wait back.
    std::vector<char*> argv;
    // The pointers refer to the strings' own buffers, so arguments must stay alive and unchanged
    // until parsing is done.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    LaunchOptions options = parseLaunchOptions(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(options.relaunchAfter);
    EXPECT_EQ(options.relaunchAfter->pid, 4242);
    EXPECT_DOUBLE_EQ(options.relaunchAfter->delaySeconds, 1.0);
    // The flag has to take both of its values; neither may be reported as an unknown flag.
    EXPECT_TRUE(options.unknownFlags.empty());
}

} // namespace
