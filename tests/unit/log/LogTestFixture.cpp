/*
 * Gives a test a log that starts from nothing: a temporary folder holds the file, a callback
 * collects the console output and a fake presenter takes the place of the window. SetUp makes the
 * folder once, while startFreshLog can run again inside a test to separate its cases. The file is
 * reopened on each read, so a reader returns what has reached it by then.
 */
#include "LogTestFixture.h"

#include <fstream>
#include <glib.h>
#include <glib/gstdio.h>
#include <regex>
#include <sstream>
#include <unicode/locid.h>

void LogTestFixture::SetUp()
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);

    char* folder = g_dir_make_tmp("plivox-log-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    m_folder = folder;
    g_free(folder);
    m_logPath = m_folder + "/Plivox Desktop.log";
    startFreshLog();
}

void LogTestFixture::startFreshLog()
{
    resetLogForTesting();
    // The result is ignored because on the first call there is no file to remove yet.
    g_remove(m_logPath.c_str());
    {
        std::lock_guard lock(m_consoleLock);
        m_console.clear();
    }
    Log::configure({ { "/usr/bin/plivox-desktop", "--debug" }, "/opt/plivox", "1.2.3", "plivox-test", m_logPath });
    setLogConsoleWriterForTesting([this](const std::string& item) {
        std::lock_guard lock(m_consoleLock);
        m_console.push_back(item);
    });
    Log::setWindowPresenter(&m_presenter);
}

void LogTestFixture::TearDown()
{
    resetLogForTesting();
    // TearDown also runs when the assertion in SetUp failed; the path is then empty and there is
    // nothing to delete.
    if (!m_folder.empty()) {
        g_remove(m_logPath.c_str());
        // Removes only an empty folder, so the file has to go first.
        g_rmdir(m_folder.c_str());
    }
}

std::string LogTestFixture::fileContents() const
{
    std::ifstream file(m_logPath, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::vector<std::string> LogTestFixture::fileLines() const
{
    std::string contents = fileContents();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < contents.size()) {
        size_t end = contents.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "file ends without CR LF: " << contents.substr(start);
            break;
        }
        lines.push_back(contents.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> LogTestFixture::consoleItems() const
{
    std::lock_guard lock(m_consoleLock);
    return m_console;
}

std::string LogTestFixture::textOfFileLine(const std::string& line)
{
    static const std::regex prefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d p[0-9A-F]+ t\d{3,} )");
    std::smatch match;
    if (std::regex_search(line, match, prefix))
        return match.suffix();
    return line;
}
