/*
 * Runs one sound choice at a time: a request stores its completion and the page's current sound,
 * then opens a panel with this object as delegate, and the panel's end becomes one call of that
 * completion. The path checks are shared between what the panel enables, what is previewed and
 * what is accepted. Closing drops the completion uncalled.
 */
#include "notify/PXSoundSelection.h"

#include "notify/SoundPanelFactory.h"
#include "notify/SoundPlayback.h"
#include "util/GUniquePtr.h"

#include <cstring>
#include <glib.h>

namespace {

std::string lowerCaseExtension(const std::string& path)
{
    GUniquePtr<char> base(g_path_get_basename(path.c_str()));
    const char* dot = strrchr(base.get(), '.');
    // A leading dot starts no extension: ".wav" gives an empty one, while "a.WAV" gives "wav".
    if (!dot || dot == base.get())
        return {};
    GUniquePtr<char> lower(g_ascii_strdown(dot + 1, -1));
    return lower.get();
}

std::string soundNameOf(const std::string& path)
{
    GUniquePtr<char> base(g_path_get_basename(path.c_str()));
    std::string name = base.get();
    auto dot = name.rfind('.');
    // Cuts at the last dot only, so "a.b.wav" gives "a.b".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Gives "/s" for "/s/a.wav", without a trailing slash; the configured folders must be written the
// same way to match.
std::string folderOf(const std::string& path)
{
    GUniquePtr<char> folder(g_path_get_dirname(path.c_str()));
    return folder.get();
}

} // namespace

PXSoundSelection::PXSoundSelection(
    SoundPanelFactory& factory, std::string userSoundsFolder, std::string systemSoundsFolder, SoundPlayback* preview)
    : m_factory(factory)
    , m_userSoundsFolder(std::move(userSoundsFolder))
    , m_systemSoundsFolder(std::move(systemSoundsFolder))
    , m_preview(preview)
{
}

PXSoundSelection::~PXSoundSelection()
{
    close();
}

void PXSoundSelection::getUserSelectedSound(
    const std::string* soundFile, const std::string& message, Completion completion)
{
    // Must come before the new state is stored, because it clears m_completion.
    close();
    // Copied, so the caller's string need not last until the panel ends.
    m_soundFile = soundFile ? std::optional<std::string>(*soundFile) : std::nullopt;
    m_completion = std::move(completion);
    m_panel = m_factory.openPanel(message, { m_systemSoundsFolder, m_userSoundsFolder }, *this);
}

void PXSoundSelection::close()
{
    // Moved out first, so isOpen() is already false while the panel closes.
    if (auto panel = std::move(m_panel))
        panel->close();
    m_completion = nullptr;
}

bool PXSoundSelection::isValidDirectoryURL(const std::string& path) const
{
    return url(path, m_userSoundsFolder) || url(path, m_systemSoundsFolder);
}

bool PXSoundSelection::isValidFileURL(const std::string& path)
{
    std::string extension = lowerCaseExtension(path);
    return extension == "wav" || extension == "aiff";
}

bool PXSoundSelection::shouldEnableURL(const std::string& path)
{
    return isValidDirectoryURL(path) || isValidFileURL(path);
}

void PXSoundSelection::didSelectURL(const std::string& path)
{
    if (m_preview && validateURL(path))
        (void)m_preview->start(soundNameOf(path), path);
}

bool PXSoundSelection::validateURL(const std::string& path)
{
    // Only files of the two folders: a path handed back cannot lead anywhere else.
    return isValidFileURL(path) && isValidDirectoryURL(folderOf(path));
}

void PXSoundSelection::didEnd(SoundPanel::Result result, const std::string& path)
{
    Completion completion = std::move(m_completion);
    // Emptied before the completion runs, as m_panel is below, so a new panel opened from the
    // completion keeps its own state.
    m_completion = nullptr;
    // The panel is in its last call: it goes when this returns.
    std::unique_ptr<SoundPanel> ended = std::move(m_panel);
    if (!completion)
        return;
    // OK with a path that fails validation is answered like a cancel: the earlier sound, or null
    // if there was none.
    if (result == SoundPanel::Result::OK && validateURL(path)) {
        std::string name = soundNameOf(path);
        completion(&name);
    } else
        completion(m_soundFile ? &*m_soundFile : nullptr);
}
