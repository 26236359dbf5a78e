// The launcher badge on a real session bus: a listener sees the Update signal.
#include "app/LauncherBadge.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

TEST(LauncherBadgeBus, UpdateSignalReachesAListener)
{
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs the private session bus of the test session";
    GUniquePtr<GError> error;
    GRefPtr<GDBusConnection> bus = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &GOutPtr(error)));
    ASSERT_TRUE(bus) << (error ? error->message : "");

    struct Seen {
        std::string uri;
        int64_t count { -1 };
        bool visible { false };
        int signals { 0 };
    } seen;
    // Subscribed before anything is published, since a signal sent earlier would be missed. The
    // null sender and path accept the signal from whichever connection and object emits it.
    guint subscription = g_dbus_connection_signal_subscribe(
        bus.get(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
            auto* seen = static_cast<Seen*>(data);
            const char* uri = nullptr;
            GVariant* properties = nullptr;
            // "&s" borrows the text from parameters, hence the copy into seen->uri, while "@a{sv}"
            // hands over a reference that is released below.
            g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
            seen->uri = uri;
            // GLib writes a gboolean, which is an int, so the bool field cannot be passed
            // directly. A missing key leaves FALSE.
            gboolean visible = FALSE;
            g_variant_lookup(properties, "count", "x", &seen->count);
            g_variant_lookup(properties, "count-visible", "b", &visible);
            seen->visible = visible;
            g_variant_unref(properties);
            ++seen->signals;
        },
        &seen, nullptr);

    LauncherBadge badge("com.plivox.desktop.desktop");
    std::string label = "5";
    ASSERT_TRUE(badge.publish(badgeStateForLabel(&label)));
    ASSERT_TRUE(badge.publish(badgeStateForLabel(nullptr)));

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The callback runs only while this context is iterated. Iterating without blocking lets the
    // loop notice the deadline even when no signal comes.
    while (seen.signals < 2 && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    // The callback holds a pointer to the local seen, so the subscription must not outlive it.
    g_dbus_connection_signal_unsubscribe(bus.get(), subscription);

    ASSERT_EQ(seen.signals, 2);
    EXPECT_EQ(seen.uri, "application://com.plivox.desktop.desktop");
    // The second update removed the badge.
    EXPECT_FALSE(seen.visible);
}

} // namespace
