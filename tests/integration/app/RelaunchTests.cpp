// Relaunch by a real spawn: the new process is the executable at the given path, started
// directly, so a path with spaces, quotes and "$(...)" is never read as a command.
#include "app/Relaunch.h"

#include "MainLoopTesting.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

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
    setenv("PX_RELAUNCH_RECORD", record.c_str(), 1);
    fs::path previous = fs::current_path();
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
    EXPECT_EQ(lines,
        (std::vector<std::string> { program.string(), "--relaunch-after", std::to_string(getpid()), "0.000000" }));
    for (const char* name : { "pwned", "pwned2", "pwned3" }) {
        EXPECT_FALSE(fs::exists(root / name)) << name;
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
    fs::remove_all(root);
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
    waitpid(gone, &status, 0);
    auto before = g_get_monotonic_time();
    Relaunch::waitBeforeStarting(gone, 0.2);
    auto waited = g_get_monotonic_time() - before;
    EXPECT_GE(waited, 200000) << "the delay comes first";
    EXPECT_LT(waited, 5000000);
}
