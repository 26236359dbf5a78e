#pragma once

#include "notify/GStreamerSoundPlayback.h"
#include "notify/GtkSoundPanel.h"
#include "notify/PXSoundSelection.h"
#include "notify/SoundLibrary.h"
#include "notify/SoundService.h"

#include <string>

// The host's sounds: the bundle's, the user's and the system's sound folders, played with
// GStreamer, and the chooser over the user's and the system's folders.
class DesktopSounds {
public:
    explicit DesktopSounds(const std::string& bundleSoundsFolder)
        : m_library(SoundLibrary::defaultFolders(bundleSoundsFolder))
        , m_service(m_library, m_playback)
        , m_chooser(m_panels, SoundLibrary::userSoundsFolder(), SoundLibrary::systemSoundsFolder(), &m_playback)
    {
    }

    SoundService& service() { return m_service; }
    PXSoundSelection& chooser() { return m_chooser; }

private:
    SoundLibrary m_library;
    GStreamerSoundPlayback m_playback;
    SoundService m_service;
    GtkSoundPanel::Factory m_panels;
    PXSoundSelection m_chooser;
};
