#pragma once

#include <chrono>
#include <functional>
#include <string>

// Small helpers that every end-to-end case needs.

// The whole file, or the empty text when it cannot be read.
std::string readFile(const std::string& path);

// Polls the condition until it holds or the time-out passes; returns the last answer.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
