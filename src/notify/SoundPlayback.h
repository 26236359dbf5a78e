#pragma once

#include <string>

// Plays sound files, one player per sound name.
class SoundPlayback {
public:
    virtual ~SoundPlayback() = default;
    virtual bool isPlaying(const std::string& name) = 0;
    // Starts the file without waiting for its end; false when playback could not start.
    [[nodiscard]] virtual bool start(const std::string& name, const std::string& file) = 0;
};
