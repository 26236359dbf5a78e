// "playSound" on GStreamer with real files in a temporary sound folder: the bundle's own sound,
// a corrupt file, and a machine without an audio device.
#include "notify/GStreamerSoundPlayback.h"

#include "MockNotificationService.h"
#include "notify/SoundLibrary.h"
#include "notify/SoundService.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class SoundPlaybackTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/px-playback-XXXXXX";
        m_folder = mkdtemp(pattern);
        std::string chime = PX_BINARY_DIR "/share/plivox-desktop/sounds/Chime.wav";
        ASSERT_TRUE(fs::exists(chime)) << "the bundle's sounds are made by the build";
        fs::copy_file(chime, m_folder + "/Chime.wav");
        std::ofstream(m_folder + "/Corrupt.wav") << "RIFF\x10\0\0\0WAVEfmt this is no sound at all";
        std::ofstream(m_folder + "/Empty.aiff");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string m_folder;
};

TEST_F(SoundPlaybackTest, ResultCodesOnAPlayingSink)
{
    SoundLibrary library({ m_folder });
    GStreamerSoundPlayback playback("fakesink");
    SoundService sounds(library, playback);
    std::string chime = "Chime";
    std::string missing = "Missing";

    EXPECT_EQ(sounds.playSound(nullptr), SoundService::NoName);
    EXPECT_EQ(sounds.playSound(&missing), SoundService::NotFound);
    ASSERT_EQ(sounds.playSound(&chime), SoundService::Started);
    EXPECT_EQ(sounds.playSound(&chime), SoundService::AlreadyPlaying);
    // At its end the player is free again, and the same sound starts anew.
    ASSERT_TRUE(runMainLoopUntil([&] { return !playback.isPlaying("Chime"); }));
    EXPECT_EQ(sounds.playSound(&chime), SoundService::Started);
}

TEST_F(SoundPlaybackTest, AFileThatCannotBeDecodedStopsWithoutBlocking)
{
    SoundLibrary library({ m_folder });
    GStreamerSoundPlayback playback("fakesink");
    SoundService sounds(library, playback);
    for (std::string name : { "Corrupt", "Empty" }) {
        SCOPED_TRACE(name);
        // Whether it starts is known only once its stream is read, on GStreamer's threads.
        auto result = sounds.playSound(&name);
        EXPECT_TRUE(result == SoundService::Started || result == SoundService::DidNotStart) << result;
        EXPECT_TRUE(runMainLoopUntil([&] { return !playback.isPlaying(name); }));
    }
}

TEST_F(SoundPlaybackTest, WithoutAnAudioDeviceTheSoundDoesNotStart)
{
    if (g_getenv("PULSE_SERVER") || g_getenv("PIPEWIRE_REMOTE") || fs::exists("/dev/snd"))
        GTEST_SKIP() << "this machine may have an audio device";
    SoundLibrary library({ m_folder });
    GStreamerSoundPlayback playback;
    SoundService sounds(library, playback);
    std::string chime = "Chime";
    EXPECT_EQ(sounds.playSound(&chime), SoundService::DidNotStart);
    EXPECT_FALSE(playback.isPlaying("Chime"));
}

// GStreamer starts with the first sound, not with the player the host makes at start: a first
// start would wait on its plugin scan. Run in a fresh process, as another test here may have
// started GStreamer already.
TEST_F(SoundPlaybackTest, GStreamerStartsWithTheFirstSoundNotWithThePlayer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string folder = m_folder;
    EXPECT_EXIT(
        {
            SoundLibrary library({ folder });
            GStreamerSoundPlayback playback("fakesink");
            SoundService sounds(library, playback);
            std::string missing = "Missing";
            bool idle = !gst_is_initialized() && sounds.playSound(&missing) == SoundService::NotFound
                && !gst_is_initialized() && !playback.isPlaying("Chime");
            std::string chime = "Chime";
            bool played = sounds.playSound(&chime) == SoundService::Started && gst_is_initialized();
            std::exit((idle ? 0 : 1) | (played ? 0 : 2));
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
