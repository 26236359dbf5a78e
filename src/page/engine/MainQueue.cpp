#include "page/engine/MainQueue.h"

#include "page/engine/PageBoundary.h"
#include "util/GRefPtr.h"

#include <glib.h>
#include <unistd.h>

bool isMainThread()
{
    // The web process's main thread is the process's first thread, whose thread id is the pid
    // (also inside the sandbox's pid namespace).
    return gettid() == getpid();
}

namespace {

gboolean runTask(gpointer data) noexcept
{
    atPageBoundary("Main queue task", *static_cast<std::function<void()>*>(data));
    return G_SOURCE_REMOVE;
}

void destroyTask(gpointer data) noexcept
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void postToMainQueue(std::function<void()> task)
{
    // An idle source of default priority: sources of one priority are dispatched in the order they
    // were attached, which makes the queue serial. g_main_context_invoke() is not used because it
    // may run the task at once, on the calling thread, when the main loop is idle.
    auto source = adoptGRef(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_name(source.get(), "[plivox] main queue task");
    g_source_set_callback(source.get(), runTask, new std::function<void()>(std::move(task)), destroyTask);
    g_source_attach(source.get(), g_main_context_default());
}
