#pragma once

#include <optional>
#include <string>
#include <vector>

// Finds a sound by its bare name (a file's name without folder and extension) in a list of
// folders, first folder first. A name that could reach outside a folder finds nothing.
class SoundLibrary {
public:
    explicit SoundLibrary(std::vector<std::string> folders);

    // The bundle's sounds/, then the user's and the system's sound folders.
    static std::vector<std::string> defaultFolders(const std::string& bundleSoundsFolder);
    static std::string userSoundsFolder(); // $XDG_DATA_HOME/sounds
    static std::string systemSoundsFolder(); // /usr/share/sounds

    // A readable regular file, or none.
    std::optional<std::string> fileForSound(const std::string& name) const;
    // Found, but not readable: it cannot play.
    bool existsButUnreadable(const std::string& name) const;

    static bool isBareName(const std::string& name);
    // The extensions looked for, in order.
    static const std::vector<std::string>& extensions();

private:
    std::optional<std::string> find(const std::string& name, bool mustBeReadable) const;

    std::vector<std::string> m_folders;
};
