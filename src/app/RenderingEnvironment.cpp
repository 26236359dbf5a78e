#include "app/RenderingEnvironment.h"

#include "util/GUniquePtr.h"

#include <glib.h>

namespace {

bool hasRenderNode()
{
    GUniquePtr<GDir> dir(g_dir_open("/dev/dri", 0, nullptr));
    if (!dir)
        return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir.get())) {
        if (g_str_has_prefix(name, "renderD")) {
            found = true;
            break;
        }
    }
    return found;
}

} // namespace

void chooseWebRenderingPath()
{
    if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"))
        return;
    if (!hasRenderNode())
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
}
