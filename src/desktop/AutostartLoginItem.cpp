/*
 * Keeps the login item as a .desktop file, with the folder as the on/off state: nothing is cached,
 * so each query reads the files again. itemRefInLoginItems() filters the sorted entries by name,
 * switches, ownership and program; setLaunchAtStartup() starts from its answer, then removes that
 * file or writes a new one under a free name. Exec gets two layers of escaping on the way out,
 * execLineFor() for quoting and entryValueFor() for the key file; GLib's string getter and
 * programOfExecLine() undo them on the way in.
 */
#include "desktop/AutostartLoginItem.h"

#include "log/Log.h"
#include "util/GUniquePtr.h"

#include <algorithm>
#include <cerrno>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <string_view>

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

// Works byte by byte on text already checked as UTF-8, where the bytes of a multibyte character
// are 0x80 or above and so match none of the tests. The path /opt/a$b becomes "/opt/a\$b", quotes
// included.
std::optional<std::string> AutostartLoginItem::execLineFor(const std::string& path)
{
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
        return std::nullopt;
    // Inside double quotes the desktop-entry rules escape ", `, $ and \ with a backslash.
    std::string line = "\"";
    for (char c : path) {
        // char may be signed; without the cast, bytes above 0x7f would compare as less than 0x20
        // and the path would be refused.
        auto byte = static_cast<unsigned char>(c);
        if (c == '%' || byte == 0x7f || (byte < 0x20 && c != '\t' && c != '\n' && c != '\r'))
            return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            line += '\\';
        line += c;
    }
    line += '"';
    return line;
}

// Doubles the backslashes that execLineFor() added, so \$ is stored as \\$ and the key file's
// getter gives \$ back.
std::string AutostartLoginItem::entryValueFor(const std::string& execLine)
{
    std::string value;
    for (char c : execLine) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

// Unquotes by GLib's shell rules, then folds %% into %: "/opt/a b" --flag gives /opt/a b, and
// /opt/50%% gives /opt/50%. A single % stays as it is.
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
    GUniquePtr<GDir> dir(g_dir_open(m_folder.c_str(), 0, nullptr));
    if (!dir)
        return files;
    while (const char* name = g_dir_read_name(dir.get())) {
        if (g_str_has_suffix(name, ".desktop")) {
            GUniquePtr<char> path(g_build_filename(m_folder.c_str(), name, nullptr));
            files.emplace_back(path.get());
        }
    }
    // Directory order is arbitrary. Sorting fixes which entry itemRefInLoginItems() settles on,
    // since a later match there replaces an earlier one.
    std::sort(files.begin(), files.end());
    return files;
}

bool AutostartLoginItem::isOwnEntryName(const std::string& fileName) const
{
    // <bundle identifier>.desktop, or <bundle identifier>-<n>.desktop when another copy of the
    // application holds the first name.
    constexpr std::string_view suffix = ".desktop";
    // The length test comes first, so the prefix and suffix cannot overlap and the subtractions
    // that follow cannot wrap below zero.
    if (fileName.size() < m_bundleIdentifier.size() + suffix.size()
        || fileName.compare(0, m_bundleIdentifier.size(), m_bundleIdentifier) != 0
        || fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string_view middle(fileName);
    middle = middle.substr(m_bundleIdentifier.size(), middle.size() - m_bundleIdentifier.size() - suffix.size());
    if (middle.empty())
        return true;
    // What is left must be a dash and a number without a leading zero: -2 and -10 pass, while -,
    // -02 and -2b do not.
    return middle.size() > 1 && middle[0] == '-' && middle[1] != '0'
        && std::all_of(middle.begin() + 1, middle.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AutostartLoginItem::isEntryOfAnEarlierBuild(GKeyFile* entry) const
{
    // The getter undoes the key file's escapes, so Exec is compared with execLineFor()'s text and
    // not with entryValueFor()'s. An absent key gives null and counts as a mismatch.
    auto valueIs = [&](const char* key, const std::string& expected) {
        GUniquePtr<char> value(g_key_file_get_string(entry, G_KEY_FILE_DESKTOP_GROUP, key, nullptr));
        return value && expected == value.get();
    };
    auto execLine = execLineFor(m_executablePath);
    return execLine && valueIs("Exec", *execLine) && valueIs("Name", "Plivox Desktop")
        && valueIs("Icon", m_bundleIdentifier);
}

std::optional<std::string> AutostartLoginItem::itemRefInLoginItems() const
{
    std::optional<std::string> found;
    for (const auto& file : entryFiles()) {
        GUniquePtr<char> name(g_path_get_basename(file.c_str()));
        if (!isOwnEntryName(name.get()))
            continue;
        GUniquePtr<GKeyFile> entry(g_key_file_new());
        if (!g_key_file_load_from_file(entry.get(), file.c_str(), G_KEY_FILE_NONE, nullptr))
            continue; // an entry that cannot be read is skipped
        // A hidden or switched-off entry is one the user removed.
        if (g_key_file_get_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, "Hidden", nullptr))
            continue;
        // An absent key also reads as FALSE, so its presence is tested first: an entry without
        // this key counts as switched on.
        if (g_key_file_has_key(entry.get(), G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", nullptr)
            && !g_key_file_get_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", nullptr))
            continue;
        // An entry under our name that we did not write (the user's own) is the user's; one that
        // an earlier build wrote, before it marked its entries, is still ours to switch off.
        if (!g_key_file_get_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, ownEntryKey, nullptr)
            && !isEntryOfAnEarlierBuild(entry.get()))
            continue;
        GUniquePtr<char> exec(g_key_file_get_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, "Exec", nullptr));
        if (!exec)
            continue;
        // An Exec line that does not parse gives none, which never equals the path. Arguments
        // after the program play no part in the match.
        if (programOfExecLine(exec.get()) == m_executablePath)
            found = file;
    }
    return found;
}

// Tries the plain name first, then -2, -3 and so on. A name already in use is passed over and not
// overwritten, even when its entry is a switched-off one that itemRefInLoginItems() ignores.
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
    // Already in the wanted state: nothing is written and the observer is not called. Past this
    // point, existing holds a path whenever enabled is false.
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

    // Worked out before the folder is created, so a path that cannot be launched leaves nothing on
    // disk.
    auto execLine = execLineFor(m_executablePath);
    if (!execLine) {
        Log::msgFormat("Could not add a login item: no autostart entry launches the path %@", m_executablePath);
        return false;
    }
    if (g_mkdir_with_parents(m_folder.c_str(), 0700) != 0) {
        Log::msgFormat("Could not create the autostart folder %@: %@", m_folder, g_strerror(errno));
        return false;
    }
    GUniquePtr<GKeyFile> entry(g_key_file_new());
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    g_key_file_set_string(entry.get(), group, "Type", "Application");
    g_key_file_set_string(entry.get(), group, "Name", "Plivox Desktop");
    // Stored raw because entryValueFor() has already escaped it; g_key_file_set_string() would
    // double the backslashes a second time.
    g_key_file_set_value(entry.get(), group, "Exec", entryValueFor(*execLine).c_str());
    g_key_file_set_string(entry.get(), group, "Icon", m_bundleIdentifier.c_str());
    g_key_file_set_boolean(entry.get(), group, "Terminal", FALSE);
    g_key_file_set_boolean(entry.get(), group, "X-GNOME-Autostart-enabled", TRUE);
    g_key_file_set_boolean(entry.get(), group, ownEntryKey, TRUE);
    gsize length = 0;
    GUniquePtr<char> contents(g_key_file_to_data(entry.get(), &length, nullptr));
    std::string path = freeEntryPath();
    GUniquePtr<GError> error;
    // GLib writes a temporary file and renames it into place, so a reader of the folder does not
    // meet a half-written entry.
    if (!g_file_set_contents(path.c_str(), contents.get(), static_cast<gssize>(length), &GOutPtr(error))) {
        Log::msgFormat("Could not write the login item %@: %@", path, error->message);
        return false;
    }
    Log::msgFormat("Login item added: %@", path);
    // Called once the file is in place, so an observer that asks isLaunchAtStartup() reads the new
    // state.
    if (m_changeObserver)
        m_changeObserver();
    return true;
}
