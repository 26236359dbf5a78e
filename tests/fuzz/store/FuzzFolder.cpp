/*
 * Creates the folder in the initialiser of a static, so the first call does the work and later
 * ones, including those from the exit handler and the emptying function, get the same path.
 */
#include "FuzzFolder.h"

#include "log/Log.h"

#include <cstdlib>
#include <filesystem>
#include <glib.h>

const std::string& fuzzFolder()
{
    // Never destroyed: the removal at exit runs after the statics are gone.
    static const std::string* s_folder = [] {
        Log::setHook([](const std::string&) { return false; });
        std::string base = g_file_test("/dev/shm", G_FILE_TEST_IS_DIR) ? "/dev/shm" : g_get_tmp_dir();
        std::string folder = base + "/px-fuzz-XXXXXX";
        // g_mkdtemp writes the final name over the X's in place.
        if (!g_mkdtemp(folder.data()))
            abort();
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(fuzzFolder(), ignored);
        });
        return new std::string(folder);
    }();
    return *s_folder;
}

void emptyFuzzFolder()
{
    for (const auto& entry : std::filesystem::directory_iterator(fuzzFolder()))
        std::filesystem::remove_all(entry.path());
}
