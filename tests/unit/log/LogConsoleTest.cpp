/*
 * Points standard error at a temporary file, lets the console sink print two items, and matches
 * everything the file then holds.
 */
#include "log/LogConsole.h"

#include <fcntl.h>
#include <fstream>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

// The console sink writes to the real standard error, here pointed at a file for the test.
TEST(LogConsoleTest, WritesOnePrefixedLinePerItemToStandardError)
{
    char* path = nullptr;
    int fd = g_file_open_tmp("plivox-console-XXXXXX", &path, nullptr);
    ASSERT_GE(fd, 0);
    // Kept so that standard error can be put back before the file is read and checked.
    int savedError = dup(STDERR_FILENO);
    ASSERT_GE(dup2(fd, STDERR_FILENO), 0);

    writeToConsole("plivox-test", 500, "  first item");
    writeToConsole("plivox-test", 500, "");

    dup2(savedError, STDERR_FILENO);
    close(savedError);
    close(fd);
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    g_remove(path);
    g_free(path);

    // The pattern must match the whole contents, line ends included. The empty item still yields a
    // full prefix and the blank after it.
    const std::regex expected(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} plivox-test\[500\]   first item
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} plivox-test\[500\] 
)");
    EXPECT_TRUE(std::regex_match(contents.str(), expected)) << contents.str();
}

} // namespace
