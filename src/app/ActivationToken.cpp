/*
 * Keeps the launch's activation token in one function-local string, which adoptActivationToken
 * fills and addActivationToken reads, so adoption must come first or nothing is sent.
 */
#include "app/ActivationToken.h"

#include <gdk/gdk.h>
#include <gdk/wayland/gdkwayland.h>
#include <string>

namespace {

constexpr const char* s_key = "activation-token";

std::string& keptToken()
{
    static std::string s_token;
    return s_token;
}

} // namespace

void adoptActivationToken()
{
    const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
    if (!token)
        return;
    // A GVariant string must be valid UTF-8, so any other token is dropped, though it still leaves
    // the environment.
    if (g_utf8_validate(token, -1, nullptr))
        keptToken() = token;
    g_unsetenv("XDG_ACTIVATION_TOKEN");
}

void addActivationToken(GVariantBuilder* platformData)
{
    if (!keptToken().empty())
        g_variant_builder_add(platformData, "{sv}", s_key, g_variant_new_string(keptToken().c_str()));
}

void useForwardedActivationToken(GVariant* platformData)
{
    const char* token = nullptr;
    // The "&s" format lends a pointer into platformData, so token must not outlive it.
    if (!platformData || !g_variant_lookup(platformData, s_key, "&s", &token) || !*token)
        return;
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, token);
}
