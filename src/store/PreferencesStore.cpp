/*
 * Keeps named values in memory and mirrors them to one JSON file. The constructor loads the file
 * once; a file that cannot be used is renamed out of the way, and if even that fails, m_writable
 * goes false and the file is not written again. After that, set and remove change the map under
 * m_lock and rewrite the whole file through writeLocked before they return. A failed write does
 * not undo the change in memory, so get still shows the new value.
 */
#include "store/PreferencesStore.h"

#include "log/Log.h"
#include "util/GUniquePtr.h"
#include "util/NoFollowFiles.h"
#include "util/ValueJSON.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <nlohmann/json.hpp>

namespace {

// Precise to the second only, so two files set aside within one second get the same stamp;
// setAside then adds a number.
std::string timestampForFileName()
{
    GUniquePtr<GDateTime> now(g_date_time_new_now_utc());
    GUniquePtr<char> text(g_date_time_format(now.get(), "%Y%m%d-%H%M%S"));
    return text.get();
}

// rename() without replacing what is there, so one bad file never hides an earlier one.
bool renameWithoutReplacing(const std::string& from, const std::string& to, int& error)
{
    if (!renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE))
        return true;
    error = errno;
    // These two mean that the file system or the kernel lacks the no-replace flag. Other errors,
    // EEXIST among them, are real answers and go back to the caller.
    if (error != EINVAL && error != ENOSYS)
        return false;
    // The file system cannot do it atomically; check first.
    if (g_file_test(to.c_str(), G_FILE_TEST_EXISTS) || g_file_test(to.c_str(), G_FILE_TEST_IS_SYMLINK)) {
        error = EEXIST;
        return false;
    }
    if (!g_rename(from.c_str(), to.c_str()))
        return true;
    error = errno;
    return false;
}

// "<file>.<process stamp>-<random>": whose it is shows in the name, see NoFollow::createTemporary.
std::string temporaryPrefix(const std::string& fileName)
{
    return fileName + ".";
}

} // namespace

// Uses the same prefix as writeLocked, so the two must change together. A folder that cannot be
// opened, as before the first write, counts as nothing removed.
size_t PreferencesStore::removeAbandonedTemporaries(const std::string& path)
{
    GUniquePtr<char> folderPath(g_path_get_dirname(path.c_str()));
    GUniquePtr<char> name(g_path_get_basename(path.c_str()));
    FileDescriptor folder(open(folderPath.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return 0;
    return NoFollow::removeAbandonedTemporaries(folder.get(), temporaryPrefix(name.get()));
}

PreferencesStore::PreferencesStore(std::string path)
    : m_path(std::move(path))
{
    load();
}

std::string PreferencesStore::defaultPath()
{
    GUniquePtr<char> path(g_build_filename(g_get_user_config_dir(), "plivox-desktop", "preferences.json", nullptr));
    return path.get();
}

void PreferencesStore::load()
{
    GUniquePtr<char> contents;
    gsize length = 0;
    GUniquePtr<GError> error;
    if (!g_file_get_contents(m_path.c_str(), &GOutPtr(contents), &length, &GOutPtr(error))) {
        // Nothing there to keep (a file in place of a folder fails later, when writing).
        if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)
            || g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOTDIR))
            return;
        setAside(error->message);
        return;
    }
    // Parsing without exceptions gives a discarded document on bad input. An empty file is bad
    // input too, while "[1]" parses but is refused for not being an object.
    auto document = nlohmann::ordered_json::parse(contents.get(), contents.get() + length, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        setAside(document.is_discarded() ? "not valid JSON" : "not a JSON object");
        return;
    }
    for (const auto& [key, value] : document.items())
        m_values.set(key, valueFromJSON(value));
}

void PreferencesStore::setAside(const std::string& problem)
{
    std::string base = m_path + ".corrupt-" + timestampForFileName();
    std::string aside = base;
    int error = 0;
    // Tries the plain name, then "-2" up to "-100", so 100 names in all. Only a taken name leads
    // to another try; other errors end the loop at once.
    for (int attempt = 2; !renameWithoutReplacing(m_path, aside, error); ++attempt) {
        if (error != EEXIST || attempt > 100) {
            m_writable = false;
            Log::msgFormat("Preferences: %@ cannot be used (%@) and cannot be moved aside (%s); "
                           "keeping preferences in memory only, the file stays as it is",
                m_path, problem, std::strerror(error));
            return;
        }
        aside = base + "-" + std::to_string(attempt);
    }
    Log::msgFormat(
        "Preferences: %@ cannot be used (%@); starting with defaults, the file is kept as %@", m_path, problem, aside);
}

Value PreferencesStore::get(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    const Value* value = m_values.find(key);
    // The value is copied before the lock is released; the pointer into the map must not outlive
    // it.
    return value ? *value : Value();
}

bool PreferencesStore::set(std::string key, Value value)
{
    // Comes before locking because remove takes the same lock itself.
    if (value.isUndefined())
        return remove(key);
    std::lock_guard lock(m_lock);
    m_values.set(std::move(key), std::move(value));
    return writeLocked();
}

bool PreferencesStore::remove(std::string_view key)
{
    std::lock_guard lock(m_lock);
    // Removing a missing key succeeds without a write, even when the file is not writable.
    if (!m_values.erase(key))
        return true;
    return writeLocked();
}

bool PreferencesStore::isWritable() const
{
    std::lock_guard lock(m_lock);
    return m_writable;
}

// The caller must hold m_lock, since the map is read here. The full text is built before the disk
// is touched, so a serialising failure leaves the old file as it was.
bool PreferencesStore::writeLocked()
{
    if (!m_writable)
        return false;

    std::string text;
    try {
        auto document = nlohmann::ordered_json::object();
        for (const auto& [key, value] : m_values)
            document[key] = jsonFromValue(value);
        // With the replace handler, invalid UTF-8 becomes a replacement character instead of an
        // exception that would stop the whole write.
        text = document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        text += '\n';
    } catch (const std::exception& exception) {
        Log::msgFormat("Preferences: cannot serialise the preferences (%s)", exception.what());
        return false;
    }

    GUniquePtr<char> folder(g_path_get_dirname(m_path.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700)) {
        int error = errno;
        Log::msgFormat("Preferences: cannot create the folder %s (%s)", folder.get(), std::strerror(error));
        return false;
    }
    FileDescriptor opened(open(folder.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Holds the reason if the folder did not open; otherwise replaceFile is called and fills it
    // in.
    std::string error = opened ? "" : std::strerror(errno);
    GUniquePtr<char> name(g_path_get_basename(m_path.c_str()));
    if (!opened || !NoFollow::replaceFile(opened.get(), name.get(), text, 0600, temporaryPrefix(name.get()), error)) {
        Log::msgFormat("Preferences: cannot write %@ (%@)", m_path, error);
        return false;
    }
    return true;
}
