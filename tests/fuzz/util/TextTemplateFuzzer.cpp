#include "util/TextFormat.h"

#include <cstdlib>
#include <string>
#include <vector>

// Input: the template, then NUL-separated arguments. The formatter either fills the template or
// reports an error, never both and never a crash; "{{" and text without "{" are copied.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = input.find('\0', start);
        parts.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string format = parts.front();
    std::vector<std::string> arguments(parts.begin() + 1, parts.end());

    auto result = pxStringFormat(format, arguments);
    if (result.succeeded() == !result.error.empty())
        abort();
    if (!result.succeeded() && !result.text.empty())
        abort();
    if (format.find('{') == std::string::npos && (!result.succeeded() || result.text != format))
        abort();
    return 0;
}
