/*
 * Finds the folders that belong to the running executable and reads the text values of Info.json
 * from the resource folder. The folders are derived from the executable's own path: its directory,
 * then "..", leads to share and lib, unless an environment variable names another place. The path
 * and the main bundle are each worked out once, at first use, and kept until the process ends.
 */
#include "app/Bundle.h"

#include "util/GUniquePtr.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unistd.h>

namespace {

std::string readExecutablePath()
{
    GUniquePtr<char> link(g_file_read_link("/proc/self/exe", nullptr));
    if (!link)
        return "plivox-desktop";
    std::string path = link.get();
    // Once the file is replaced, the link names the old one with this mark; the name is where
    // the new one is.
    constexpr std::string_view replacedMark = " (deleted)";
    // "/usr/bin/plivox-desktop (deleted)" loses its last 10 characters and becomes
    // "/usr/bin/plivox-desktop"; a file really named that way exists under the full name and keeps
    // it.
    if (path.ends_with(replacedMark) && !g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        path.resize(path.size() - replacedMark.size());
    return path;
}

std::string resolveResourcesPath()
{
    if (const char* override = g_getenv("PLIVOX_RESOURCES"); override && *override) {
        GUniquePtr<char> absolute(g_canonicalize_filename(override, nullptr));
        return absolute.get();
    }
    GUniquePtr<char> binDir(g_path_get_dirname(Bundle::executablePath().c_str()));
    GUniquePtr<char> path(g_build_filename(binDir.get(), "..", "share", "plivox-desktop", nullptr));
    // Works on the text alone: /usr/bin/../share/plivox-desktop becomes /usr/share/plivox-desktop.
    GUniquePtr<char> canonical(g_canonicalize_filename(path.get(), nullptr));
    return canonical.get();
}

} // namespace

const Bundle& Bundle::main() // NOLINT(bugprone-exception-escape): not the program's main
{
    static const Bundle s_main(resolveResourcesPath());
    return s_main;
}

Bundle::Bundle(std::string resourcesPath)
    : m_resourcesPath(std::move(resourcesPath))
{
    GUniquePtr<char> infoPath(g_build_filename(m_resourcesPath.c_str(), "Info.json", nullptr));
    GUniquePtr<char> contents;
    gsize length = 0;
    char* raw = nullptr;
    if (!g_file_get_contents(infoPath.get(), &raw, &length, nullptr))
        return;
    contents.reset(raw);
    // The last argument turns parse exceptions off: bad JSON gives a discarded value, which is no
    // object, so the bundle stays usable without info values, as when the file is missing.
    auto json = nlohmann::json::parse(contents.get(), contents.get() + length, nullptr, false);
    if (!json.is_object())
        return;
    for (const auto& [key, value] : json.items()) {
        if (value.is_string())
            m_info.set(key, Value(value.get<std::string>()));
    }
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& subdirectory) const
{
    // An empty subdirectory adds nothing to the path, so the file is then looked for directly in
    // the resource folder.
    GUniquePtr<char> path(g_build_filename(m_resourcesPath.c_str(), subdirectory.c_str(), name.c_str(), nullptr));
    if (!g_file_test(path.get(), G_FILE_TEST_IS_REGULAR) || access(path.get(), R_OK))
        return std::nullopt;
    return std::string(path.get());
}

std::string Bundle::infoString(const std::string& key) const
{
    const Value* value = m_info.find(key);
    return value && value->isString() ? value->asString() : std::string();
}

std::string Bundle::executablePath()
{
    static const std::string s_path = readExecutablePath();
    return s_path;
}

std::string Bundle::extensionDirectory()
{
    if (const char* override = g_getenv("PLIVOX_WEB_EXTENSIONS"); override && *override)
        return override;
    GUniquePtr<char> binDir(g_path_get_dirname(executablePath().c_str()));
    GUniquePtr<char> path(g_build_filename(binDir.get(), "..", "lib", "plivox-desktop", "web-extensions", nullptr));
    GUniquePtr<char> canonical(g_canonicalize_filename(path.get(), nullptr));
    return canonical.get();
}
