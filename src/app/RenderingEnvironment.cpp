/*
 * Looks for a render node and, when there is none, sets the software-drawing variables that the
 * environment does not hold yet. The names set go into a static list, which
 * launchContextForOtherPrograms() reads, so a context made before applyRenderingSettings() would
 * not leave them out.
 */
#include "app/RenderingEnvironment.h"

#include "util/GUniquePtr.h"

#include <gtk/gtk.h>

namespace {

bool hasRenderNode()
{
    GUniquePtr<GDir> dir(g_dir_open("/dev/dri", 0, nullptr));
    if (!dir)
        return false;
    while (const char* name = g_dir_read_name(dir.get())) {
        // A name such as renderD128 matches, while card0 alone does not; a folder that cannot be
        // opened counts as no node.
        if (g_str_has_prefix(name, "renderD"))
            return true;
    }
    return false;
}

// What this process set in its own environment, to be left out of the programs it opens.
std::vector<std::string>& variablesSetForThisProcess()
{
    static std::vector<std::string> s_variables;
    return s_variables;
}

} // namespace

RenderingSettings renderingSettingsFor(bool hasRenderNode)
{
    RenderingSettings settings;
    if (hasRenderNode)
        return settings;
    // g_getenv returns null only for an unset variable, so one set to an empty string is kept too.
    if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"))
        settings.emplace_back("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    if (!g_getenv("GSK_RENDERER"))
        settings.emplace_back("GSK_RENDERER", "cairo");
    return settings;
}

void applyRenderingSettings(const RenderingSettings& settings)
{
    for (const auto& [name, value] : settings) {
        g_setenv(name.c_str(), value.c_str(), TRUE);
        variablesSetForThisProcess().push_back(name);
    }
}

void chooseRenderingPaths()
{
    applyRenderingSettings(renderingSettingsFor(hasRenderNode()));
}

GRefPtr<GAppLaunchContext> launchContextForOtherPrograms()
{
    GdkDisplay* display = gdk_display_get_default();
    // Both calls return a reference that the caller owns, so adoptGRef takes it over without
    // adding another.
    GRefPtr<GAppLaunchContext> context = display
        ? adoptGRef(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)))
        : adoptGRef(g_app_launch_context_new());
    for (const auto& name : variablesSetForThisProcess())
        g_app_launch_context_unsetenv(context.get(), name.c_str());
    return context;
}
