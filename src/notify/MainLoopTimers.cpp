/*
 * Runs one-shot tasks on GLib's default main context; a task belongs to its source, and dropping
 * the returned handle cancels it.
 */
#include "notify/MainLoopTimers.h"

#include "util/Boundary.h"
#include "util/GRefPtr.h"

#include <glib.h>

namespace {

class SourceHandle final : public Timers::Handle {
public:
    explicit SourceHandle(GRefPtr<GSource> source)
        : m_source(std::move(source))
    {
    }
    // Destroying a source that already ran is allowed; its task is freed by GLib.
    ~SourceHandle() override { g_source_destroy(m_source.get()); }

private:
    GRefPtr<GSource> m_source;
};

gboolean runTask(gpointer data) noexcept
{
    atBoundary("Running a timer task", [&] { (*static_cast<std::function<void()>*>(data))(); });
    // Removing the source after its first run is what makes the timer one-shot.
    return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) noexcept
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

std::unique_ptr<Timers::Handle> MainLoopTimers::runAfter(std::chrono::milliseconds delay, std::function<void()> task)
{
    // The count must fit a guint: 5000 ms passes unchanged, while a negative delay would wrap to a
    // huge one.
    auto source = adoptGRef(g_timeout_source_new(static_cast<guint>(delay.count())));
    g_source_set_callback(source.get(), runTask, new std::function<void()>(std::move(task)), deleteTask);
    g_source_attach(source.get(), nullptr);
    return std::make_unique<SourceHandle>(std::move(source));
}
