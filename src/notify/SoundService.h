#pragma once

#include "notify/NotificationSounds.h"

#include <cstdint>
#include <string>

class SoundLibrary;
class SoundPlayback;

// "playSound": a bare name looked up in the sound folders and played, answered with a code.
class SoundService final : public NotificationSounds {
public:
    enum Result : int64_t {
        NoName = 0,
        NotFound = 1,
        AlreadyPlaying = 2,
        Started = 3,
        DidNotStart = 4,
    };

    SoundService(SoundLibrary&, SoundPlayback&);

    Result playSound(const std::string* name);

    // NotificationSounds
    std::optional<std::string> fileForSound(const std::string& name) override;
    void playNotificationSound(const std::string& name) override { playSound(&name); }

private:
    SoundLibrary& m_library;
    SoundPlayback& m_playback;
};
