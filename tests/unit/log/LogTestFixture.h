#pragma once

#include "FakeLogWindowPresenter.h"
#include "log/Log.h"
#include "log/LogTesting.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

// A fresh log per test: its file in a temporary folder, the console captured, a fake window.
class LogTestFixture : public testing::Test {
public:
    // The text of a file line after "p<pid> t<thread> ", or the whole line when it has no prefix.
    static std::string textOfFileLine(const std::string& line);

protected:
    void SetUp() override;
    void TearDown() override;
    // Forgets everything the log did and points it at an empty file again.
    void startFreshLog();

    std::string fileContents() const;
    // The file's lines without their CR LF; a missing file has none.
    std::vector<std::string> fileLines() const;
    std::vector<std::string> consoleItems() const;

    std::string m_folder;
    std::string m_logPath;
    FakeLogWindowPresenter m_presenter;

private:
    mutable std::mutex m_consoleLock;
    std::vector<std::string> m_console;
};
