/*
 * Answers a play request with a code, checking the name, the file and the player in that order.
 */
#include "notify/SoundService.h"

#include "notify/SoundLibrary.h"
#include "notify/SoundPlayback.h"

SoundService::SoundService(SoundLibrary& library, SoundPlayback& playback)
    : m_library(library)
    , m_playback(playback)
{
}

SoundService::Result SoundService::playSound(const std::string* name)
{
    if (!name)
        return NoName;
    auto file = m_library.fileForSound(*name);
    // A file that exists but cannot be read answers DidNotStart (4), not NotFound (1).
    if (!file)
        return m_library.existsButUnreadable(*name) ? DidNotStart : NotFound;
    if (m_playback.isPlaying(*name))
        return AlreadyPlaying;
    return m_playback.start(*name, *file) ? Started : DidNotStart;
}

std::optional<std::string> SoundService::fileForSound(const std::string& name)
{
    return m_library.fileForSound(name);
}
