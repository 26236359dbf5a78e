#pragma once

#include "util/Value.h"

#include <mutex>
#include <string>
#include <string_view>

// The user's preferences: key -> Value in one JSON file, rewritten atomically at every change
// (temporary file in the same folder, fsync, rename), so a crash leaves the old file or the new;
// the temporary a killed writer leaves is named for its process, for a later start to remove.
//
// A file that cannot be read or parsed is never overwritten: it is renamed aside to
// "<file>.corrupt-<UTC time>" and the store starts empty. If it cannot be moved either, the store
// works in memory only and refuses to write.
class PreferencesStore {
public:
    explicit PreferencesStore(std::string path);

    // $XDG_CONFIG_HOME/plivox-desktop/preferences.json. Make one store per file in a process:
    // two would overwrite each other's changes.
    static std::string defaultPath();

    // Removes the temporary files that writers of the file at `path` left when they were ended
    // mid-write; a running process's are kept. How many went.
    static size_t removeAbandonedTemporaries(const std::string& path);

    // Undefined when the key has no value.
    Value get(std::string_view key) const;
    // Setting undefined removes the key. The value is kept in memory even when the file cannot be
    // written; false then, and the failure is logged.
    bool set(std::string key, Value);
    bool remove(std::string_view key);

    const std::string& path() const { return m_path; }
    bool isWritable() const;

private:
    void load();
    void setAside(const std::string& problem);
    bool writeLocked();

    mutable std::mutex m_lock;
    std::string m_path;
    Value::Dictionary m_values;
    bool m_writable { true };
};
