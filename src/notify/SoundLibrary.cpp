/*
 * Turns a bare name into a path by trying the extensions in one folder after another until a
 * regular file fits. One search serves both public questions, which differ only in whether the
 * file must be readable. Nothing is cached, so each call looks at the disk again.
 */
#include "notify/SoundLibrary.h"

#include "util/GUniquePtr.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

SoundLibrary::SoundLibrary(std::vector<std::string> folders)
    : m_folders(std::move(folders))
{
}

std::vector<std::string> SoundLibrary::defaultFolders(const std::string& bundleSoundsFolder)
{
    return { bundleSoundsFolder, userSoundsFolder(), systemSoundsFolder() };
}

std::string SoundLibrary::userSoundsFolder()
{
    GUniquePtr<char> folder(g_build_filename(g_get_user_data_dir(), "sounds", nullptr));
    return folder.get();
}

std::string SoundLibrary::systemSoundsFolder()
{
    return "/usr/share/sounds";
}

const std::vector<std::string>& SoundLibrary::extensions()
{
    static const std::vector<std::string> s_extensions { "wav", "aiff", "WAV", "AIFF", "aif", "oga", "ogg", "flac" };
    return s_extensions;
}

bool SoundLibrary::isBareName(const std::string& name)
{
    // A zero byte is refused because c_str() would end the path there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

std::optional<std::string> SoundLibrary::find(const std::string& name, bool mustBeReadable) const
{
    if (!isBareName(name))
        return std::nullopt;
    // Folders outrank extensions: "a.flac" in the first folder wins over "a.wav" in the second.
    for (auto& folder : m_folders) {
        for (auto& extension : extensions()) {
            std::string file = name;
            // Appended, never replaced: the name "a.wav" looks for "a.wav.wav" first.
            file.append(".").append(extension);
            GUniquePtr<char> path(g_build_filename(folder.c_str(), file.c_str(), nullptr));
            GStatBuf status;
            if (g_stat(path.get(), &status) || !S_ISREG(status.st_mode))
                continue;
            // Passing over an unreadable file lets a readable one further on be found.
            if (mustBeReadable && access(path.get(), R_OK))
                continue;
            return std::string(path.get());
        }
    }
    return std::nullopt;
}

std::optional<std::string> SoundLibrary::fileForSound(const std::string& name) const
{
    return find(name, true);
}

bool SoundLibrary::existsButUnreadable(const std::string& name) const
{
    // False when another copy of the sound can be read.
    return !find(name, true) && find(name, false);
}
