/*
 * Turns a page's label into a badge state and shows it in two places: the window title, and a
 * count signalled to the launcher over the session bus. The state is computed without any desktop
 * call, so publish() only sends what it is given.
 */
#include "app/LauncherBadge.h"

#include "log/Log.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

BadgeState badgeStateForLabel(const std::string* label)
{
    BadgeState state;
    if (!label || label->empty())
        return state;
    state.titleLabel = *label;
    gint64 number = 0;
    // The whole text must be a number: "12" gives a visible count of 12, while "3 new" keeps count
    // 0 hidden and shows only in the title.
    if (g_ascii_string_to_signed(label->c_str(), 10, G_MININT64, G_MAXINT64, &number, nullptr)) {
        state.count = number;
        state.countVisible = true;
    }
    return state;
}

std::string windowTitleWithBadge(const std::string& baseTitle, const BadgeState& state)
{
    if (!state.titleLabel)
        return baseTitle;
    return baseTitle + " (" + *state.titleLabel + ")";
}

LauncherBadge::LauncherBadge(std::string desktopFileId)
    : m_applicationURI("application://" + std::move(desktopFileId))
{
}

GVariant* LauncherBadge::updateParameters(const BadgeState& state) const
{
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(state.count));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(state.countVisible));
    // Ends the builder and returns a floating reference, which the signal call in publish() takes
    // over.
    return g_variant_new("(sa{sv})", m_applicationURI.c_str(), &properties);
}

bool LauncherBadge::publish(const BadgeState& state)
{
    GUniquePtr<GError> error;
    GRefPtr<GDBusConnection> bus = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &GOutPtr(error)));
    if (!bus)
        return false;
    // The launcher matches the application by its URI, whatever the object path.
    if (!g_dbus_connection_emit_signal(bus.get(), nullptr, "/com/plivox/desktop/LauncherEntry",
            "com.canonical.Unity.LauncherEntry", "Update", updateParameters(state), &GOutPtr(error))) {
        Log::msgFormat("Badge: could not signal the launcher: %@", error ? error->message : "unknown error");
        return false;
    }
    return true;
}
