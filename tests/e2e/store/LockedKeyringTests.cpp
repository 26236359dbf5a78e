// A locked keyring in the real host: the page's password call meets the keyring's unlock prompt,
// which nobody answers (a prompter that takes the prompt and never shows it). The host's main loop
// runs meanwhile (its shortcuts open windows), and a quit still runs its handshake with the page.
#include "HostProcess.h"
#include "PrivateKeyring.h"
#include "TestSession.h"
#include "Waiting.h"
#include "X11Window.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(LockedKeyringEndToEnd, APromptNobodyAnswersLeavesTheHostRunningAndAQuitEndsWithTheHandshake)
{
    TestSession session;
    PrivateKeyring keyring(session.busAddress());
    ASSERT_TRUE(keyring.startDaemon());
    ASSERT_TRUE(keyring.lockDefaultCollection());
    std::string prompts = session.root() + "/prompts.txt";
    ASSERT_GT(
        session.start({ "/usr/bin/python3", PX_SOURCE_DIR "/tests/fixtures/keyring/silent_prompter.py", prompts }), 0);
    ASSERT_TRUE(waitFor([&] { return readFile(prompts).find("ready") != std::string::npos; }, 20s));

    HostProcess host(session, { .resources = session.makeBundle("tests/e2e/store/locked-keyring-pages") });
    ASSERT_TRUE(host.waitForLine("E2E asking: true", 30s));
    ASSERT_TRUE(waitFor([&] { return readFile(prompts).find("prompting") != std::string::npos; }, 20s))
        << "the keyring did not ask to be unlocked";
    EXPECT_TRUE(host.linesContaining("E2E answer").empty()) << "the call waits on the prompt";

    // The window takes input and draws while the page waits in its call: its shortcut opens the log window.
    std::string logTitle = "Log for process ID " + std::to_string(host.pid()) + " (plivox-desktop)";
    session.run({ "xdotool", "search", "--onlyvisible", "--name", "^Plivox Desktop$", "windowfocus", "--sync" });
    ASSERT_EQ(session.run({ "xdotool", "key", "ctrl+shift+l" }), 0);
    EXPECT_TRUE(waitFor([&] { return X11Window::exists(session.display(), logTitle); }, 10s))
        << "the log window did not open while the call waited";

    // The main loop hears the quit request while the page still waits in its call.
    ASSERT_EQ(kill(host.pid(), SIGTERM), 0);
    EXPECT_TRUE(host.waitForLine("Quit requested: waiting for the page", 10s)) << "the main loop is not running";
    // The waiting call fails, with the keyring's own failure text, and the page hears the shutdown.
    auto answer = host.waitForLine("E2E answer: ", 10s);
    ASSERT_TRUE(answer) << readFile(prompts);
    EXPECT_NE(answer->find("** Unable to store your password in Keychain"), std::string::npos) << *answer;
    EXPECT_NE(answer->find("return value 19 / Operation was cancelled"), std::string::npos) << *answer;
    EXPECT_TRUE(host.waitForLine("E2E shutdown: true", 10s));
    EXPECT_EQ(host.waitForExit(20s), 0);
    EXPECT_FALSE(host.linesContaining("The page has shut down; quitting.").empty());
}
