// Temporary files and folders named for the process that made them: a later start removes those
// of processes that were killed, and never one that a running process holds.
#include "WaitingChild.h"
#include "util/NoFollowFiles.h"
#include "util/ProcessStamp.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* s_prefix = "preferences.json.";

class AbandonedTemporariesTest : public testing::Test {
protected:
    void SetUp() override
    {
        char* root = g_dir_make_tmp("px-abandoned-XXXXXX", nullptr);
        m_folderPath = root;
        g_free(root);
        m_folder = FileDescriptor(open(m_folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    void TearDown() override { fs::remove_all(m_folderPath); }

    bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(m_folderPath + "/" + name)); }

    std::string m_folderPath;
    FileDescriptor m_folder;
};

std::string makeFile(int folder)
{
    auto temporary = NoFollow::createTemporary(folder, s_prefix, 0600);
    if (!temporary)
        _exit(3);
    // Half a copy, as a write killed midway leaves it; the descriptor stays open.
    if (write(temporary->file.get(), "{\n  \"Account", 12) != 12)
        _exit(4);
    // Kept open (and locked) until the process ends.
    return (new NoFollow::Temporary(std::move(*temporary)))->name;
}

std::string makeFolder(int parent)
{
    auto temporary = NoFollow::createTemporaryFolder(parent, s_prefix);
    if (!temporary)
        _exit(3);
    // Something inside, as a bridge folder holds its socket.
    FileDescriptor socketFile(openat(temporary->file.get(), "bridge", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    return (new NoFollow::Temporary(std::move(*temporary)))->name;
}

TEST_F(AbandonedTemporariesTest, ThoseOfKilledProcessesGoThoseOfRunningOnesStay)
{
    int folder = m_folder.get();
    struct Case {
        const char* what;
        std::function<std::string()> make;
        bool killed;
    };
    const Case cases[] = {
        { "a file of a killed process", [&] { return makeFile(folder); }, true },
        { "a folder of a killed process", [&] { return makeFolder(folder); }, true },
        { "a file of a running process", [&] { return makeFile(folder); }, false },
        { "a folder of a running process", [&] { return makeFolder(folder); }, false },
    };
    std::vector<std::unique_ptr<WaitingChild>> makers;
    for (const auto& entry : cases) {
        makers.push_back(std::make_unique<WaitingChild>(entry.make));
        ASSERT_FALSE(makers.back()->text().empty()) << entry.what;
        ASSERT_TRUE(exists(makers.back()->text())) << entry.what;
        if (entry.killed)
            makers.back()->kill(WaitingChild::Reap::Yes);
    }
    // This process's own, open.
    auto own = NoFollow::createTemporary(folder, s_prefix, 0600);
    ASSERT_TRUE(own);

    EXPECT_EQ(NoFollow::removeAbandonedTemporaries(folder, s_prefix), 2u);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(exists(makers[i]->text()), !cases[i].killed) << cases[i].what << ": " << makers[i]->text();
    EXPECT_TRUE(exists(own->name));
}

TEST_F(AbandonedTemporariesTest, TheProcessIsToldApartFromALaterOneWithItsNumber)
{
    int folder = m_folder.get();
    // A zombie: killed, its parent not yet told.
    WaitingChild zombie([&] { return makeFile(folder); });
    zombie.kill(WaitingChild::Reap::No);
    // This process's number with another start time: a process that had the number before.
    pid_t pid = 0;
    std::string stamp = ProcessStamp::current();
    ASSERT_EQ(ProcessStamp::parse(stamp, pid), stamp.size());
    ASSERT_EQ(pid, getpid());
    std::string earlier = s_prefix + std::to_string(getpid()) + ".1-0123456789abcdef";
    FileDescriptor(openat(folder, earlier.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // A process that has the file locked is at work, whatever its name says (a writer whose
    // number this process cannot see, in another PID namespace).
    std::string locked = s_prefix + std::to_string(getpid()) + ".2-0123456789abcdef";
    FileDescriptor(openat(folder, locked.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    WaitingChild holder([&] {
        int fd = openat(folder, locked.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(3);
        return locked;
    });
    // Names that are not temporaries of a process.
    const std::string others[] = { "preferences.json", "preferences.json.corrupt-20261217-010203",
        "preferences.json.1234", "preferences.json.12.34" };
    for (const auto& name : others)
        FileDescriptor(openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));

    EXPECT_EQ(NoFollow::removeAbandonedTemporaries(folder, s_prefix), 2u);
    EXPECT_FALSE(exists(zombie.text()));
    EXPECT_FALSE(exists(earlier));
    EXPECT_TRUE(exists(locked));
    for (const auto& name : others)
        EXPECT_TRUE(exists(name)) << name;
}

TEST(ProcessStamp, NamesARunningProcessUntilItEnds)
{
    EXPECT_TRUE(ProcessStamp::isRunning(ProcessStamp::current()));
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    auto stamp = ProcessStamp::of(child);
    ASSERT_TRUE(stamp);
    EXPECT_NE(*stamp, ProcessStamp::current());
    EXPECT_TRUE(ProcessStamp::isRunning(*stamp));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(ProcessStamp::isRunning(*stamp));
    // What cannot be read is kept.
    EXPECT_TRUE(ProcessStamp::isRunning("not a stamp"));
}

} // namespace
