#pragma once

#include <string>
#include <vector>

// Texts a page can make that the engine's own UTF-8 readers cut short: each as a script
// expression and the UTF-8 the host must receive (a lone surrogate becomes U+FFFD, NUL stays).
struct OddText {
    const char* name;
    std::string script;
    std::string expected;
};

inline std::vector<OddText> oddTexts()
{
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string megabyte(1024 * 1024, 'x');
    return {
        { "lone high", "'a\\uD83Db'", "a" + replacement + "b" },
        { "lone low", "'a\\uDE00b'", "a" + replacement + "b" },
        { "high at the end", "'a\\uD83D'", "a" + replacement },
        { "low at the start", "'\\uDE00b'", replacement + "b" },
        { "pair reversed", "'\\uDE00\\uD83D'", replacement + replacement },
        { "NUL", "'a\\u0000b'", std::string("a\0b", 3) },
        { "NUL only", "'\\u0000'", std::string(1, '\0') },
        { "4-byte characters", "'\\uD83D\\uDE00\\uD834\\uDD1E'", "\xF0\x9F\x98\x80\xF0\x9D\x84\x9E" },
        { "escape-like text", "'\\\\u0041\\\"'", "\\u0041\"" },
        { "1 MB", "'x'.repeat(1024 * 1024)", megabyte },
        { "1 MB then a lone high", "'x'.repeat(1024 * 1024) + '\\uD83D'", megabyte + replacement },
        { "1 MB with NUL and a pair", "'x'.repeat(1024 * 1024) + '\\u0000\\uD83D\\uDE00'",
            megabyte + std::string(1, '\0') + "\xF0\x9F\x98\x80" },
    };
}
