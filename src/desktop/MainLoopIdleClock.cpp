#include "desktop/MainLoopIdleClock.h"

#include "util/Boundary.h"
#include "util/GRefPtr.h"

#include <glib.h>
#include <limits>

namespace {

// Milliseconds from now as a due time on the monotonic clock, saturated: a threshold of
// billions of minutes is due "never", not at a wrapped time.
int64_t dueTime(int64_t from, int64_t milliseconds)
{
    constexpr int64_t maximum = std::numeric_limits<int64_t>::max();
    if (milliseconds <= 0)
        return from;
    if (milliseconds > (maximum - from) / 1000)
        return maximum;
    return from + milliseconds * 1000;
}

// The source carries its task; GLib holds the source while it dispatches, so a tick that stops
// its own timer does not free the task it is running.
struct TickSource {
    GSource base;
    std::function<void()>* tick;
    int64_t periodMS;
};

// A source with a due time only (no file descriptor, no prepare or check): the main loop sleeps
// until it is due. The leeway is not used; GLib has no per-source slack.
gboolean dispatchTick(GSource* source, GSourceFunc, gpointer) noexcept
{
    auto* tickSource = reinterpret_cast<TickSource*>(source);
    // Re-armed before the tick, which may destroy the source; the next period starts now.
    g_source_set_ready_time(source, dueTime(g_source_get_time(source), tickSource->periodMS));
    atBoundary("Running an idle detection timer", [&] { (*tickSource->tick)(); });
    return G_SOURCE_CONTINUE;
}

void finalizeTick(GSource* source) noexcept
{
    delete reinterpret_cast<TickSource*>(source)->tick;
}

GSourceFuncs s_tickFuncs = { nullptr, nullptr, dispatchTick, finalizeTick, nullptr, nullptr };

class SourceTimer final : public IdleClock::Timer {
public:
    explicit SourceTimer(GRefPtr<GSource> source)
        : m_source(std::move(source))
    {
    }
    ~SourceTimer() override { g_source_destroy(m_source.get()); }

private:
    GRefPtr<GSource> m_source;
};

} // namespace

int64_t MainLoopIdleClock::nowMicroseconds() const
{
    return g_get_monotonic_time();
}

std::unique_ptr<IdleClock::Timer> MainLoopIdleClock::startRepeating(
    int64_t durationMS, int64_t, std::function<void()> tick)
{
    auto source = adoptGRef(g_source_new(&s_tickFuncs, sizeof(TickSource)));
    auto* tickSource = reinterpret_cast<TickSource*>(source.get());
    tickSource->tick = new std::function<void()>(std::move(tick));
    tickSource->periodMS = durationMS;
    g_source_set_name(source.get(), "idle detection timer");
    g_source_set_ready_time(source.get(), dueTime(g_get_monotonic_time(), durationMS));
    g_source_attach(source.get(), nullptr);
    return std::make_unique<SourceTimer>(std::move(source));
}
