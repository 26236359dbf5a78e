// Passwords and avatars from a page in the real host, in a session with its own keyring daemon:
// the page stores and reads a password, caches an avatar and shows it, picks it as the account
// picture; after a restart without the keyring the picture is still there and the password
// methods answer with an error while the host carries on.
#include "HostProcess.h"
#include "PrivateKeyring.h"
#include "TestFiles.h"
#include "TestSession.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The JSON the page reported for the step, from its "E2E name: json" line.
std::string reported(HostProcess& host, const std::string& name)
{
    auto line = host.waitForLine("E2E " + name + ": ", 30s);
    if (!line)
        return "<no line>";
    return line->substr(line->find("E2E " + name + ": ") + name.size() + 6);
}

} // namespace

TEST(StorageEndToEnd, PasswordsAndAvatarsThroughThePageAndTheAccountPictureAfterARestart)
{
    TestSession session;
    PrivateKeyring keyring(session.busAddress());
    ASSERT_TRUE(keyring.startDaemon());
    std::string bundle = session.makeBundle("tests/e2e/store/pages");
    fs::path cache = fs::path(session.root()) / "cache";
    fs::path avatars = cache / "com.plivox.desktop" / "avatars";

    std::string picture;
    {
        HostProcess host(session, { .resources = bundle });
        EXPECT_EQ(reported(host, "accountPictureAtStart"), "null");
        EXPECT_EQ(reported(host, "passwordBefore"), "\"E\"");
        EXPECT_EQ(reported(host, "set"), "null");
        EXPECT_EQ(reported(host, "readBack"), "true");
        EXPECT_EQ(reported(host, "carry"), "null");
        EXPECT_EQ(reported(host, "carried"), "true");

        EXPECT_EQ(reported(host, "avatarURL"), "\"file://" + (avatars / "a1" / "17.png").string() + "\"");
        EXPECT_EQ(readFile(avatars / "a1" / "17.png").substr(1, 3), "PNG");
        EXPECT_EQ(reported(host, "refusedURLs"), "[null,null,null,null,null]");
        picture = reported(host, "accountPicture");
        EXPECT_EQ(picture.rfind("\"data:image/png;base64, iVBORw0KGgo", 0), 0u) << picture;
        // The page sees both as pictures: the cached file (through the web process's sandbox) and
        // the data URL.
        EXPECT_EQ(reported(host, "cachedImage"), "\"3x3\"");
        EXPECT_EQ(reported(host, "accountImage"), "\"3x3\"");
        ASSERT_EQ(reported(host, "done"), "true");
        EXPECT_TRUE(host.linesContaining("E2E exception").empty());
        EXPECT_TRUE(host.linesContaining("pw-from-page").empty()) << "the password is never written";
        EXPECT_EQ(treeOf(cache / "com.plivox.desktop"),
            (std::set<std::string> { "avatars", "avatars/a1", "avatars/a1/17.png" }));
        // The refused names stored nothing, anywhere in the session.
        for (auto& entry : fs::recursive_directory_iterator(session.root()))
            EXPECT_EQ(entry.path().string().find("escape"), std::string::npos) << entry.path();
        EXPECT_EQ(host.terminate(), 0);
    }

    keyring.stopDaemon();
    HostProcess host(session, { .resources = bundle });
    EXPECT_EQ(reported(host, "accountPictureAtStart"), picture);
    EXPECT_EQ(reported(host, "passwordBefore"), "\"E\"");
    auto refused = reported(host, "set");
    EXPECT_EQ(refused.rfind("\"** Unable to store your password in Keychain", 0), 0u) << refused;
    EXPECT_NE(refused.find("org.freedesktop.secrets"), std::string::npos) << refused;
    EXPECT_EQ(reported(host, "readBack"), "false");
    ASSERT_EQ(reported(host, "done"), "true");
    EXPECT_TRUE(host.isRunning());
}
