// Relaunch by a real spawn: the new process is the executable at the given path, started
// directly, so a path with spaces, quotes and "$(...)" is never read as a command.
#include "app/Relaunch.h"

#include "MainLoopTesting.h"
#include "util/GUniquePtr.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Starts real processes through Relaunch and judges them by what they leave behind. A small script
// stands where the executable would be; it writes to a temporary name and moves that to
// record.txt, so the polling loop finds either no record or a whole one. The tests go from an
// awkward path, through an executable replaced while its process runs, to a path that cannot be
// started and a wait for a process already gone. The two that wait for a record work in a folder
// of their own and remove it at their end.
TEST(Relaunch, ThePathReachesTheNewProcessAsItIsAndIsNeverRunAsACommand)
{
    char rootTemplate[] = "/tmp/px-relaunch-XXXXXX";
    ASSERT_TRUE(mkdtemp(rootTemplate));
    fs::path root = rootTemplate;
    fs::path folder = root / "My \"Apps\" $(touch pwned) `touch pwned2`; touch pwned3";
    fs::create_directories(folder);
    fs::path program = folder / "plivox desktop";
    fs::path record = root / "record.txt";
    // A stand-in for the host that writes down how it was started.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$PX_RELAUNCH_RECORD.tmp\"\n"
                           << "mv \"$PX_RELAUNCH_RECORD.tmp\" \"$PX_RELAUNCH_RECORD\"\n";
    fs::permissions(program, fs::perms::owner_all);
    // The script learns where to write from the environment it inherits, so this has to be set
    // before the start.
    setenv("PX_RELAUNCH_RECORD", record.c_str(), 1);
    fs::path previous = fs::current_path();
    // A command run by mistake would create its files relative to the working directory, so that
    // is moved to the folder the last loop searches.
    fs::current_path(root);

    ASSERT_TRUE(Relaunch::start(program.string(), 0.0f));
    bool started = runMainLoopUntil([&] { return fs::exists(record); }, 10000);
    fs::current_path(previous);
    unsetenv("PX_RELAUNCH_RECORD");
    ASSERT_TRUE(started) << "the new process did not start";

    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The script prints "$0" and then each argument on its own line: the unchanged path, the
    // option, this process's ID and the delay of 0 with six decimals.
    EXPECT_EQ(lines,
        (std::vector<std::string> { program.string(), "--relaunch-after", std::to_string(getpid()), "0.000000" }));
    for (const char* name : { "pwned", "pwned2", "pwned3" }) {
        EXPECT_FALSE(fs::exists(root / name)) << name;
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
    fs::remove_all(root);
}

TEST(Relaunch, AfterTheExecutableIsReplacedInPlaceTheNewOneStarts)
{
    // As a package upgrade does: the new file is written beside the old one and renamed over it
    // while the host runs.
    for (const char* when : { "at start", "late" }) {
        SCOPED_TRACE(when);
        char rootTemplate[] = "/tmp/px-upgrade-XXXXXX";
        ASSERT_TRUE(mkdtemp(rootTemplate));
        fs::path root = rootTemplate;
        fs::create_directories(root / "bin");
        fs::path installed = root / "bin" / "plivox-desktop";
        fs::copy_file(PX_RELAUNCH_PROBE, installed);
        fs::permissions(installed, fs::perms::owner_all);
        fs::path record = root / "record.txt";

        std::string installedPath = installed.string();
        std::vector<char*> argv { installedPath.data(), const_cast<char*>(when), nullptr };
        GPid probe = 0;
        int input = -1;
        int output = -1;
        GUniquePtr<GError> error;
        // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would collect the child itself, and the waitpid
        // below could not get its exit status.
        ASSERT_TRUE(g_spawn_async_with_pipes(root.c_str(), argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
            nullptr, &probe, &input, &output, nullptr, &GOutPtr(error)))
            << error->message;
        char ready[16] = {};
        // Blocks until the probe has written its line, so the rename below happens while the old
        // executable is running.
        ASSERT_GT(read(output, ready, sizeof ready - 1), 0);
        EXPECT_STREQ(ready, "ready\n");

        fs::path upgrade = root / "bin" / ".plivox-desktop.new";
        std::ofstream(upgrade) << "#!/bin/sh\nprintf 'new\\n%s\\n' \"$0\" > \"" << record.string() << ".tmp\"\n"
                               << "mv \"" << record.string() << ".tmp\" \"" << record.string() << "\"\n";
        fs::permissions(upgrade, fs::perms::owner_all);
        // The rename replaces the name in one step; the running probe keeps the old file, which no
        // longer has a name in the folder.
        fs::rename(upgrade, installed);
        ASSERT_EQ(write(input, "go\n", 3), 3);
        close(input);
        close(output);

        int status = -1;
        ASSERT_EQ(waitpid(probe, &status, 0), probe);
        g_spawn_close_pid(probe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the relaunch did not start a process";
        bool started = runMainLoopUntil([&] { return fs::exists(record); }, 10000);
        EXPECT_TRUE(started) << "the new executable did not run";
        if (started) {
            std::ifstream in(record);
            std::string marker;
            std::string path;
            std::getline(in, marker);
            std::getline(in, path);
            EXPECT_EQ(marker, "new");
            EXPECT_EQ(path, installedPath);
        }
        fs::remove_all(root);
    }
}

TEST(Relaunch, AProgramThatCannotBeStartedIsReportedNotThrown)
{
    EXPECT_FALSE(Relaunch::start("/nonexistent/plivox-desktop", 0.0f));
}

TEST(Relaunch, TheNewProcessDoesNotWaitForAProcessThatIsGone)
{
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    int status = 0;
    // Until it is reaped the child stays as a zombie and its process ID still exists, so it would
    // not yet count as gone.
    waitpid(gone, &status, 0);
    auto before = g_get_monotonic_time();
    Relaunch::waitBeforeStarting(gone, 0.2);
    auto waited = g_get_monotonic_time() - before;
    // The clock is in microseconds: the 0.2 s delay is 200000, and the upper bound of 5 s leaves
    // room for a slow machine.
    EXPECT_GE(waited, 200000) << "the delay comes first";
    EXPECT_LT(waited, 5000000);
}
