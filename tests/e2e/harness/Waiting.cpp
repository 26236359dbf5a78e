/*
 * Reads whole files and polls conditions for tests that wait on other processes.
 */
#include "Waiting.h"

#include <fstream>
#include <sstream>
#include <thread>

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Checks once more, as the condition may have come true during the last sleep.
    return condition();
}
