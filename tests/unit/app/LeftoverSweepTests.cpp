// What a killed host leaves (its bridge folder, a temporary copy of the preferences) is removed
// by the next start; a running host's (another profile's, or one handing over) stays.
#include "CapturedLog.h"
#include "WaitingChild.h"
#include "app/LeftoverSweep.h"
#include "bridge/HostBridge.h"
#include "log/LogTesting.h"
#include "store/PreferencesStore.h"
#include "util/GUniquePtr.h"
#include "util/NoFollowFiles.h"

#include <fcntl.h>
#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Starts a bridge and begins a preferences write, as a host does, and stops there: "<bridge
// folder> <temporary preferences file>".
std::string startAHost()
{
    // Runs in the child process. The bridge is never deleted, so no destructor tidies up its
    // folder before the process is killed.
    auto* bridge = new HostBridge();
    std::string error;
    // _exit ends the child at once, without the exit handlers and static destructors it shares
    // with the test process.
    if (!bridge->start(error))
        _exit(3);
    fs::path preferences = PreferencesStore::defaultPath();
    fs::create_directories(preferences.parent_path());
    FileDescriptor folder(open(preferences.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The temporary file is created through the open folder descriptor, with the preferences
    // file's own name and a dot as its prefix.
    auto temporary = NoFollow::createTemporary(folder.get(), preferences.filename().string() + ".", 0600);
    if (!temporary)
        _exit(4);
    // Moved to the heap and left there, so that returning from this function does not destroy it
    // and the write stays half done.
    auto* kept = new NoFollow::Temporary(std::move(*temporary));
    return bridge->socketFolder() + " " + (preferences.parent_path() / kept->name).string();
}

struct Leftovers {
    std::string bridgeFolder;
    std::string temporary;
};

// Splits the child's text at the first space: "/r/b /c/p.x" gives "/r/b" and "/c/p.x". Without a
// space, as when the child exited early, both fields stay empty, which the test takes as a failed
// start.
Leftovers leftoversOf(const WaitingChild& host)
{
    auto space = host.text().find(' ');
    if (space == std::string::npos)
        return {};
    return { host.text().substr(0, space), host.text().substr(space + 1) };
}

TEST(LeftoverSweep, AKilledHostsLeftoversGoARunningHostsStay)
{
    GUniquePtr<char> root(g_dir_make_tmp("px-leftovers-XXXXXX", nullptr));
    // Before anything reads them: GLib keeps the first values it sees.
    fs::create_directories(std::string(root.get()) + "/runtime");
    g_setenv("XDG_RUNTIME_DIR", (std::string(root.get()) + "/runtime").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (std::string(root.get()) + "/config").c_str(), TRUE);
    // Stops the test if GLib had already cached another runtime folder, since the sweep would then
    // work outside the temporary root.
    ASSERT_EQ(std::string(g_get_user_runtime_dir()), std::string(root.get()) + "/runtime");
    resetLogForTesting();
    setLogConsoleWriterForTesting([](const std::string&) {});

    // Both children inherit the same environment, so their leftovers lie side by side and the
    // sweep has to tell them apart by whether the host still runs.
    WaitingChild killed(startAHost);
    WaitingChild running(startAHost);
    Leftovers ofKilled = leftoversOf(killed);
    Leftovers ofRunning = leftoversOf(running);
    ASSERT_FALSE(ofKilled.temporary.empty()) << "the first host did not start";
    ASSERT_FALSE(ofRunning.temporary.empty()) << "the second host did not start";
    killed.kill(WaitingChild::Reap::Yes);
    // All four paths must exist before the sweep, or their absence afterwards would prove nothing.
    for (const auto& path : { ofKilled.bridgeFolder, ofKilled.temporary, ofRunning.bridgeFolder, ofRunning.temporary })
        ASSERT_TRUE(fs::exists(path)) << path;

    {
        CapturedLog log;
        LeftoverSweep::removeLeftoversOfEndedHosts();
        EXPECT_FALSE(fs::exists(ofKilled.bridgeFolder));
        EXPECT_FALSE(fs::exists(ofKilled.temporary));
        // Looks for the socket and not just its folder, because a sweep that emptied the folder
        // would also break the running host.
        EXPECT_TRUE(fs::exists(ofRunning.bridgeFolder + "/bridge")) << "the running host's socket went";
        EXPECT_TRUE(fs::exists(ofRunning.temporary));
        EXPECT_EQ(log.count("removed 1 bridge folders"), 1u);
        EXPECT_EQ(log.count("removed 1 temporary preference files"), 1u);
        EXPECT_EQ(log.count("removed"), 2u) << "one line for each kind";
    }
    {
        // Nothing left to remove: nothing said.
        CapturedLog log;
        LeftoverSweep::removeLeftoversOfEndedHosts();
        EXPECT_EQ(log.count("removed"), 0u);
    }

    // The same files that were spared above go once their host has ended, so it was the running
    // process that kept them.
    running.kill(WaitingChild::Reap::Yes);
    LeftoverSweep::removeLeftoversOfEndedHosts();
    EXPECT_FALSE(fs::exists(ofRunning.bridgeFolder));
    EXPECT_FALSE(fs::exists(ofRunning.temporary));

    setLogConsoleWriterForTesting(nullptr);
    resetLogForTesting();
    fs::remove_all(root.get());
}

} // namespace
