/*
 * Translates between the host's notification types and the D-Bus values of the notification
 * service. notifyParameters builds the arguments of a Notify call, shaped by what the service can
 * do; capabilitiesFromAnswer reads those abilities from its answer, so it has to come first.
 */
#include "notify/FreedesktopNotificationMessages.h"

#include "notify/NotificationText.h"
#include "util/GUniquePtr.h"

#include <cstring>

namespace FreedesktopNotifications {

namespace {

    // The urgency hint's values.
    constexpr guchar s_normalUrgency = 1;
    constexpr guchar s_criticalUrgency = 2;
    // Notify's expiry: the service's default, or never.
    constexpr gint32 s_defaultExpiry = -1;
    constexpr gint32 s_noExpiry = 0;

} // namespace

GVariant* notifyParameters(const std::string& applicationName, uint32_t replacesId, const Notification& notification,
    const NotificationCapabilities& capabilities)
{
    bool isAlert = notification.style == Notification::Style::Alert;
    std::string body = notificationBody(notification, capabilities.bodyMarkup ? BodyMarkup::Markup : BodyMarkup::Plain);

    GVariantBuilder actions;
    // A flat list of pairs, key then label. An alert without titles of its own gives six strings:
    // default, Open, action, OK, other, Close.
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (capabilities.actions) {
        g_variant_builder_add(&actions, "s", defaultKey);
        g_variant_builder_add(&actions, "s", "Open");
        if (isAlert) {
            g_variant_builder_add(&actions, "s", actionKey);
            g_variant_builder_add(&actions, "s", notification.actionButtonTitle.value_or("OK").c_str());
            g_variant_builder_add(&actions, "s", otherKey);
            g_variant_builder_add(&actions, "s", notification.otherButtonTitle.value_or("Close").c_str());
        }
    }

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The interface defines urgency as a byte, so an integer variant would have the wrong type.
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(isAlert ? s_criticalUrgency : s_normalUrgency));
    // Depends on the notification alone, not on capabilities.sound.
    if (!notification.soundFile.empty())
        g_variant_builder_add(&hints, "{sv}", "sound-file", g_variant_new_string(notification.soundFile.c_str()));

    // The format takes pointers to both builders and ends them, so neither needs clearing.
    return g_variant_new("(susssasa{sv}i)", applicationName.c_str(), replacesId, "", notification.title.c_str(),
        body.c_str(), &actions, &hints, isAlert ? s_noExpiry : s_defaultExpiry);
}

NotificationCapabilities capabilitiesFromAnswer(GVariant* answer)
{
    NotificationCapabilities capabilities;
    GVariantIter* items = nullptr;
    // The answer must already have this type; the GetCapabilities call demands it. The iterator is
    // allocated here and freed by list.
    g_variant_get(answer, "(as)", &items);
    GUniquePtr<GVariantIter> list(items);
    const char* capability = nullptr;
    // The string is borrowed from the answer, not copied. Names not listed below are ignored.
    while (g_variant_iter_next(list.get(), "&s", &capability)) {
        if (!strcmp(capability, "actions"))
            capabilities.actions = true;
        else if (!strcmp(capability, "body-markup"))
            capabilities.bodyMarkup = true;
        else if (!strcmp(capability, "sound"))
            capabilities.sound = true;
    }
    return capabilities;
}

} // namespace FreedesktopNotifications
