#include "notify/GStreamerSoundPlayback.h"

#include "util/Boundary.h"
#include "util/GUniquePtr.h"

#include <cstring>

PX_DEFINE_GPTR_DELETER(GstIterator, gst_iterator_free)

namespace {

// Takes over a new element's floating reference.
GRefPtr<GstElement> adoptElement(GstElement* element)
{
    return element ? adoptGRef(GST_ELEMENT(gst_object_ref_sink(element))) : GRefPtr<GstElement>();
}

// Whether an automatic sink settled on the fake sink: no audio device to play on.
bool fellBackToFakeSink(GstElement* sink)
{
    if (!GST_IS_BIN(sink))
        return false;
    bool fake = false;
    GUniquePtr<GstIterator> children(gst_bin_iterate_sinks(GST_BIN(sink)));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children.get(), &item) == GST_ITERATOR_OK) {
        GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (factory && !strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "fakesink"))
            fake = true;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    return fake;
}

} // namespace

GStreamerSoundPlayback::GStreamerSoundPlayback(std::string sinkFactory)
    : m_sinkFactory(std::move(sinkFactory))
{
}

GStreamerSoundPlayback::~GStreamerSoundPlayback()
{
    for (auto& [name, player] : m_players) {
        if (player.busWatch)
            g_source_remove(player.busWatch);
        stop(player);
    }
}

GRefPtr<GstElement> GStreamerSoundPlayback::makeSink() const
{
    auto sink = adoptElement(gst_element_factory_make(m_sinkFactory.c_str(), nullptr));
    if (sink && m_sinkFactory == "fakesink")
        g_object_set(sink.get(), "sync", TRUE, nullptr); // plays in real time, as a device would
    return sink;
}

bool GStreamerSoundPlayback::isPlaying(const std::string& name)
{
    auto found = m_players.find(name);
    return found != m_players.end() && found->second.playing;
}

bool GStreamerSoundPlayback::start(const std::string& name, const std::string& file)
{
    // At the first sound, not at start: a first start would otherwise wait while GStreamer
    // scans its plugins, and every run would keep its registry whether it plays or not.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    auto [entry, added] = m_players.try_emplace(name);
    Player& player = entry->second;
    if (added) {
        player.playbin = adoptElement(gst_element_factory_make("playbin", nullptr));
        player.sink = player.playbin ? makeSink() : nullptr;
        if (!player.sink) {
            m_players.erase(entry);
            return false;
        }
        g_object_set(player.playbin.get(), "audio-sink", player.sink.get(), nullptr);
        auto bus = adoptGRef(gst_element_get_bus(player.playbin.get()));
        player.busWatch = gst_bus_add_watch(bus.get(), onBusMessage, &player);
    }

    stop(player);
    GUniquePtr<char> uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    if (!uri)
        return false;
    g_object_set(player.playbin.get(), "uri", uri.get(), nullptr);
    // Ready opens the audio device at once and shows which sink an automatic one chose; the
    // stream itself is read on GStreamer's own threads.
    if (gst_element_set_state(player.sink.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE
        || fellBackToFakeSink(player.sink.get())
        || gst_element_set_state(player.playbin.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        stop(player);
        return false;
    }
    player.playing = true;
    return true;
}

void GStreamerSoundPlayback::stop(Player& player)
{
    gst_element_set_state(player.playbin.get(), GST_STATE_NULL);
    gst_element_set_state(player.sink.get(), GST_STATE_NULL);
    player.playing = false;
}

gboolean GStreamerSoundPlayback::onBusMessage(GstBus*, GstMessage* message, gpointer data) noexcept
{
    atBoundary("A sound player's message", [&] {
        auto* player = static_cast<Player*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            // A file that cannot be read or decoded ends here too: it simply stops.
            gst_element_set_state(player->playbin.get(), GST_STATE_NULL);
            player->playing = false;
        }
    });
    return G_SOURCE_CONTINUE;
}
