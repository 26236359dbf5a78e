// Any bytes as the preferences file, as a damaged disk or an interrupted editor may leave it:
// the store either reads a JSON object or moves the file aside and starts empty, and what it
// read is written back and read again the same.
#include "FuzzFolder.h"
#include "store/PreferencesStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// The only file in the folder, or the empty text when there is not exactly one.
std::string onlyFileIn(const std::string& folder)
{
    std::string found;
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found = entry.path().string();
        ++count;
    }
    return count == 1 ? found : std::string();
}

std::string contentsOf(const std::string& path)
{
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
        abort();
    std::string text(contents, length);
    g_free(contents);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzFolder() + "/preferences.json";
    emptyFuzzFolder();
    if (!g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(data), gssize(size), nullptr))
        abort();

    PreferencesStore store(path);
    if (!store.isWritable())
        abort();
    // The file stays, or is moved aside whole, next to where it was.
    std::string kept = onlyFileIn(fuzzFolder());
    if (kept.empty() || contentsOf(kept) != std::string(reinterpret_cast<const char*>(data), size))
        abort();
    auto document = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    bool readable = !document.is_discarded() && document.is_object();
    if (readable != (kept == path))
        abort();

    // A change rewrites the file with everything read; a new store reads it back the same.
    if (!store.set("fuzz.marker", Value(7.0)))
        abort();
    PreferencesStore reread(path);
    if (!reread.isWritable() || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        abort();
    if (reread.get("fuzz.marker") != Value(7.0))
        abort();
    if (readable) {
        for (const auto& [key, value] : document.items()) {
            if (reread.get(key) != store.get(key))
                abort();
        }
    }
    return 0;
}
