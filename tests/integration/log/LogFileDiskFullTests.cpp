// The log file on a disk that fills up: items are written whole or dropped, and the console
// hears of it once per stretch of drops.
#include "SmallDisk.h"
#include "TestFiles.h"
#include "log/LogFile.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

// Standard error goes to a file outside the small disk while this lives.
class CapturedConsole {
public:
    CapturedConsole()
    {
        char* path = nullptr;
        int fd = g_file_open_tmp("px-console-XXXXXX", &path, nullptr);
        m_path = path;
        g_free(path);
        fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~CapturedConsole()
    {
        restore();
        unlink(m_path.c_str());
    }
    // What reached the console so far; it stays captured.
    std::string text() const { return readFile(m_path); }
    size_t count(const std::string& part) const
    {
        std::string all = text();
        size_t found = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1))
            ++found;
        return found;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    std::string m_path;
    int m_saved { -1 };
};

} // namespace

TEST(LogFileDiskFull, ItemsAreWholeOrDroppedAndTheConsoleIsToldOnce)
{
    SmallDisk disk(64 * 1024);
    SCOPED_TRACE(disk.description());
    std::string path = disk.path() + "/Plivox Desktop.log";

    CapturedConsole console;
    std::string expected;
    size_t written = 0, droppedItems = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string item = "line " + std::to_string(i) + " " + std::string(90, 'x') + "\n";
        if (appendToLogFile(path, item)) {
            EXPECT_EQ(droppedItems, 0u) << "item " << i << " was written after one was dropped";
            expected += item;
            ++written;
        } else {
            ++droppedItems;
        }
    }
    ASSERT_GT(written, 100u);
    ASSERT_GT(droppedItems, 0u);
    EXPECT_EQ(readFile(path), expected) << "no half item is left at the end";

    // Room again: the next item is written and the console says how many were lost.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    EXPECT_TRUE(appendToLogFile(path, "after\n"));
    EXPECT_EQ(readFile(path), "after\n");
    EXPECT_EQ(console.count("Log: cannot write to the log file " + path), 1u) << console.text();
    EXPECT_EQ(console.count(disk.isFilesystem() ? "No space left on device" : "File too large"), 1u);
    EXPECT_EQ(console.count("again; " + std::to_string(droppedItems) + " lines were dropped."), 1u) << console.text();
}

TEST(LogFileDiskFull, AFileThatCannotBeOpenedIsOneNoteForManyItems)
{
    CapturedConsole console;
    std::string path = "/nonexistent-folder-of-the-test/Plivox Desktop.log";
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(appendToLogFile(path, "lost\n"));
    EXPECT_EQ(console.count("Log: cannot write to the log file " + path), 1u) << console.text();

    char* folder = g_dir_make_tmp("px-log-XXXXXX", nullptr);
    std::string good = std::string(folder) + "/Plivox Desktop.log";
    g_free(folder);
    EXPECT_TRUE(appendToLogFile(good, "kept\n"));
    EXPECT_EQ(console.count("again; 5 lines were dropped."), 1u) << console.text();
    unlink(good.c_str());
    rmdir(good.substr(0, good.rfind('/')).c_str());
}
