#pragma once

#include <functional>
#include <glib.h>
#include <optional>
#include <string>
#include <vector>

// Starting at login on a desktop that follows the XDG autostart rules: the login items are the
// entries (*.desktop) of $XDG_CONFIG_HOME/autostart. This application's item is an entry it wrote
// itself: a file named after the bundle identifier, marked with a key of ours, whose Exec starts
// with exactly this executable's path. Entries the user wrote for the same executable, and
// entries for another path (a second copy of the application), are never taken for ours and
// never touched.
class AutostartLoginItem {
public:
    AutostartLoginItem(std::string autostartFolder, std::string executablePath, std::string bundleIdentifier);

    // $XDG_CONFIG_HOME/autostart
    static std::string defaultFolder();

    // The entry file of this application (the last match in name order), or none; also none
    // when the folder cannot be read.
    std::optional<std::string> itemRefInLoginItems() const;
    bool isLaunchAtStartup() const { return itemRefInLoginItems().has_value(); }
    // Adds an entry, or removes the one found (one per call). When the folder cannot be written,
    // or the executable's path cannot be written so that it launches, the state stays as it was,
    // the reason is logged, and false is returned.
    bool setLaunchAtStartup(bool enabled);

    // The key that marks an entry as written by this application.
    static constexpr const char* ownEntryKey = "X-Plivox-Login-Item";

    // Told after each entry this object adds or removes, whoever asked (the page, a menu).
    using ChangeObserver = std::function<void()>;
    void setChangeObserver(ChangeObserver observer) { m_changeObserver = std::move(observer); }

    // The Exec line for a path: quoted by the desktop-entry rules, so a path with spaces, quotes,
    // "$", backticks or backslashes stays one argument that no launcher expands. None for a path
    // no Exec line launches: GLib looks the program up before it expands field codes, so a "%"
    // (written "%%") never names the file; a control character other than tab, newline and
    // carriage return has no escape; and the entry's text must be UTF-8.
    static std::optional<std::string> execLineFor(const std::string& path);
    // The Exec line as the entry file holds it, with the key file's escapes: a tab or newline
    // written raw would break the entry.
    static std::string entryValueFor(const std::string& execLine);
    // The program of an Exec line (its first argument, unquoted), or none when it does not parse.
    static std::optional<std::string> programOfExecLine(const std::string& exec);

    const std::string& folder() const { return m_folder; }

private:
    std::vector<std::string> entryFiles() const;
    bool isOwnEntryName(const std::string& fileName) const;
    // An entry exactly as builds before our key wrote it: its Name, Icon and Exec (the path alone).
    bool isEntryOfAnEarlierBuild(GKeyFile*) const;
    std::string freeEntryPath() const;

    std::string m_folder;
    std::string m_executablePath;
    std::string m_bundleIdentifier;
    ChangeObserver m_changeObserver;
};
