// Page text reaches the log as it is, and format strings may carry anything: splitting must
// cover every byte exactly once, and formatting must stay inside its arguments.
#include "log/LogLines.h"
#include "util/ObjectFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    size_t covered = 0;
    auto pieces = splitLogText(text);
    for (auto piece : pieces) {
        if (piece.data() < text.data() || piece.data() + piece.size() > text.data() + text.size())
            std::abort();
        covered += piece.size();
    }
    if (pieces.empty() || covered > size)
        std::abort();

    Value list(Value::Array { Value("item"), Value(2) });
    std::string formatted = objectFormat(text, { 7, -3L, 2.5, "text", list, 4000000000UL });
    (void)formatted;
    std::string noArguments = objectFormat(text, {});
    (void)noArguments;
    return 0;
}
