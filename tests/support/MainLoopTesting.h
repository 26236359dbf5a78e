#pragma once

#include <functional>
#include <glib.h>

// Runs the default main context until `done` answers true or the time is up; what `done` says
// at the end. The loop is woken now and then, so the deadline is seen when nothing happens.
inline bool runMainLoopUntil(const std::function<bool()>& done, int timeoutMilliseconds = 10000)
{
    gint64 deadline = g_get_monotonic_time() + gint64(timeoutMilliseconds) * 1000;
    guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}
