#include "desktop/AutostartLoginItem.h"

#include "log/Log.h"
#include "util/GUniquePtr.h"

#include <algorithm>
#include <cerrno>
#include <gio/gio.h>
#include <glib/gstdio.h>

AutostartLoginItem::AutostartLoginItem(
    std::string autostartFolder, std::string executablePath, std::string bundleIdentifier)
    : m_folder(std::move(autostartFolder))
    , m_executablePath(std::move(executablePath))
    , m_bundleIdentifier(std::move(bundleIdentifier))
{
}

std::string AutostartLoginItem::defaultFolder()
{
    GUniquePtr<char> folder(g_build_filename(g_get_user_config_dir(), "autostart", nullptr));
    return folder.get();
}

std::string AutostartLoginItem::execLineFor(const std::string& path)
{
    // Inside double quotes the desktop-entry rules escape ", `, $ and \ with a backslash; a
    // literal % is written %% (the key file's own escaping is GKeyFile's).
    std::string line = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            line += '\\';
        if (c == '%')
            line += '%';
        line += c;
    }
    line += '"';
    return line;
}

std::optional<std::string> AutostartLoginItem::programOfExecLine(const std::string& exec)
{
    int argc = 0;
    char** argv = nullptr;
    if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr))
        return std::nullopt;
    GUniquePtr<char*> arguments(argv);
    if (argc < 1)
        return std::nullopt;
    std::string program;
    for (const char* c = argv[0]; *c; ++c) {
        program += *c;
        if (*c == '%' && c[1] == '%')
            ++c;
    }
    return program;
}

std::vector<std::string> AutostartLoginItem::entryFiles() const
{
    std::vector<std::string> files;
    GDir* dir = g_dir_open(m_folder.c_str(), 0, nullptr);
    if (!dir)
        return files;
    while (const char* name = g_dir_read_name(dir)) {
        if (g_str_has_suffix(name, ".desktop")) {
            GUniquePtr<char> path(g_build_filename(m_folder.c_str(), name, nullptr));
            files.emplace_back(path.get());
        }
    }
    g_dir_close(dir);
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::string> AutostartLoginItem::itemRefInLoginItems() const
{
    std::optional<std::string> found;
    for (const auto& file : entryFiles()) {
        GUniquePtr<GKeyFile> entry(g_key_file_new());
        if (!g_key_file_load_from_file(entry.get(), file.c_str(), G_KEY_FILE_NONE, nullptr))
            continue; // an entry that cannot be read is skipped
        // A hidden or switched-off entry is one the user removed.
        if (g_key_file_get_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, "Hidden", nullptr))
            continue;
        if (g_key_file_has_key(entry.get(), G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", nullptr)
            && !g_key_file_get_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", nullptr))
            continue;
        GUniquePtr<char> exec(g_key_file_get_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, "Exec", nullptr));
        if (!exec)
            continue;
        if (programOfExecLine(exec.get()) == m_executablePath)
            found = file;
    }
    return found;
}

std::string AutostartLoginItem::freeEntryPath() const
{
    for (int n = 1;; ++n) {
        std::string name = m_bundleIdentifier + (n == 1 ? "" : "-" + std::to_string(n)) + ".desktop";
        GUniquePtr<char> path(g_build_filename(m_folder.c_str(), name.c_str(), nullptr));
        if (!g_file_test(path.get(), G_FILE_TEST_EXISTS))
            return path.get();
    }
}

bool AutostartLoginItem::setLaunchAtStartup(bool enabled)
{
    auto existing = itemRefInLoginItems();
    if (existing.has_value() == enabled)
        return true;

    if (!enabled) {
        if (g_remove(existing->c_str()) != 0) {
            Log::msgFormat("Could not remove the login item %@: %@", *existing, g_strerror(errno));
            return false;
        }
        Log::msgFormat("Login item removed: %@", *existing);
        if (m_changeObserver)
            m_changeObserver();
        return true;
    }

    if (g_mkdir_with_parents(m_folder.c_str(), 0700) != 0) {
        Log::msgFormat("Could not create the autostart folder %@: %@", m_folder, g_strerror(errno));
        return false;
    }
    GUniquePtr<GKeyFile> entry(g_key_file_new());
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    g_key_file_set_string(entry.get(), group, "Type", "Application");
    g_key_file_set_string(entry.get(), group, "Name", "Plivox Desktop");
    g_key_file_set_string(entry.get(), group, "Exec", execLineFor(m_executablePath).c_str());
    g_key_file_set_string(entry.get(), group, "Icon", m_bundleIdentifier.c_str());
    g_key_file_set_boolean(entry.get(), group, "Terminal", FALSE);
    g_key_file_set_boolean(entry.get(), group, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    GUniquePtr<char> contents(g_key_file_to_data(entry.get(), &length, nullptr));
    std::string path = freeEntryPath();
    GUniquePtr<GError> error;
    if (!g_file_set_contents(path.c_str(), contents.get(), static_cast<gssize>(length), &GOutPtr(error))) {
        Log::msgFormat("Could not write the login item %@: %@", path, error->message);
        return false;
    }
    Log::msgFormat("Login item added: %@", path);
    if (m_changeObserver)
        m_changeObserver();
    return true;
}
