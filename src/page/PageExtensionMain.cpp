// The web process loads this module and calls its one exported function.
#include "page/PageAgent.h"
#include "util/Boundary.h"

#include <webkit/webkit-web-process-extension.h>

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* userData)
{
    atBoundary("Plivox page agent: initialisation",
        [&] { PageAgent::initialize(extension, const_cast<GVariant*>(userData)); });
}
