#pragma once

#include "notify/SoundPlayback.h"
#include "util/GRefPtr.h"

#include <gst/gst.h>
#include <map>
#include <string>

// One playbin per sound name. A player counts as playing from its start until the end of its
// stream or an error, which its bus reports on the main loop; nothing here waits for the stream.
class GStreamerSoundPlayback final : public SoundPlayback {
public:
    // The audio sink's factory; "autoaudiosink" quietly falls back to a fake sink when there is
    // no audio device, and that counts as not started.
    explicit GStreamerSoundPlayback(std::string sinkFactory = "autoaudiosink");
    ~GStreamerSoundPlayback() override;

    GStreamerSoundPlayback(const GStreamerSoundPlayback&) = delete;
    GStreamerSoundPlayback& operator=(const GStreamerSoundPlayback&) = delete;

    bool isPlaying(const std::string& name) override;
    bool start(const std::string& name, const std::string& file) override;

private:
    struct Player {
        GRefPtr<GstElement> playbin;
        GRefPtr<GstElement> sink;
        guint busWatch { 0 };
        bool playing { false };
    };

    GRefPtr<GstElement> makeSink() const;
    void stop(Player&);
    static gboolean onBusMessage(GstBus*, GstMessage*, gpointer player) noexcept;

    std::string m_sinkFactory;
    std::map<std::string, Player> m_players;
};
