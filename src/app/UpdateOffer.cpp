/*
 * Ties the update checks to the user: it builds an UpdateFeed for this build, and shows a dialog
 * when that feed reports a newer version. start must come before checkNow or stop has any effect,
 * since both do nothing without a feed. A result travels from the feed through the callback given
 * in start to offer, and the user's choice ends in onOfferResponse.
 */
#include "app/UpdateOffer.h"

#include "app/PXDebugBehavior.h"
#include "app/PXUtility.h"
#include "app/ReleaseChannel.h"
#include "app/RenderingEnvironment.h"
#include "app/UpdateFeed.h"
#include "log/Log.h"
#include "store/PreferencesStore.h"
#include "util/Boundary.h"

#include <nlohmann/json.hpp>

namespace {

// In debug mode the page may name another feed: "updateFeedURL" in its preferences text.
std::string feedNamedByThePage(PreferencesStore& preferences)
{
    Value stored = preferences.get("Preferences");
    if (!stored.isString())
        return {};
    // Parsing without exceptions: malformed text gives a discarded value, which is not an object,
    // so it ends as an empty result and the configured feed is used.
    auto json = nlohmann::json::parse(stored.asString(), nullptr, false);
    if (json.is_object() && json.contains("updateFeedURL") && json["updateFeedURL"].is_string())
        return json["updateFeedURL"].get<std::string>();
    return {};
}

void onOfferResponse(GtkDialog* dialog, int response, std::string* page) noexcept
{
    atBoundary("The update dialog", [&] {
        if (response == GTK_RESPONSE_ACCEPT)
            g_app_info_launch_default_for_uri_async(
                page->c_str(), launchContextForOtherPrograms().get(), nullptr, nullptr, nullptr);
    });
    // Destroying the dialog ends the closure that owns the page's address, so this comes after its
    // last use.
    gtk_window_destroy(GTK_WINDOW(dialog));
}

} // namespace

UpdateOffer::UpdateOffer(PreferencesStore& preferences, std::function<GtkWindow*()> parent)
    : m_preferences(preferences)
    , m_parent(std::move(parent))
{
}

UpdateOffer::~UpdateOffer() = default;

void UpdateOffer::start()
{
    std::string url = updateFeedURL(updateServerHost(), updatePlatform(), getReleaseType());
    // Tests point the checks at a server of their own.
    if (const char* override = g_getenv("PLIVOX_UPDATE_FEED_URL"); override && *override)
        url = override;
    // The callback may hold this object bare because the feed is owned by it. The feed is made in
    // a debug build too, so that checkNow works there.
    m_feed = std::make_unique<UpdateFeed>(
        url, PXUtility::getAppBundleVersion().value_or(""), [this](const AppcastItem& item) { offer(item); });
    if (PXDebugBehavior::isDebugBuild())
        Log::msgFormat("Update checks are off in a debug build; the developer menu runs one.");
    else
        m_feed->startDailyChecks();
}

void UpdateOffer::checkNow(bool debugMode)
{
    if (m_feed)
        m_feed->checkNow(debugMode ? feedNamedByThePage(m_preferences) : std::string());
}

HostServices::Join UpdateOffer::stop()
{
    if (!m_feed)
        return {};
    // Cancelling first keeps the wait short. The waiting function is taken before the feed is
    // destroyed and shares its counter, so the caller can run it afterwards.
    m_feed->cancelChecks();
    HostServices::Join waitForFetches = m_feed->waitForFetches();
    m_feed.reset();
    return waitForFetches;
}

void UpdateOffer::offer(const AppcastItem& item)
{
    // Asked for at the moment of the offer, as the window may have changed since the check began.
    GtkWindow* parent = m_parent ? m_parent() : nullptr;
    if (!parent)
        return;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
        GTK_BUTTONS_NONE, "A new version of Plivox Desktop is available");
    // The feed's version is passed as an argument, so a percent sign in it is shown as text.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
        "Version %s is available; you have %s. The download page opens in your browser.", item.version.c_str(),
        PXUtility::getAppBundleVersion().value_or("?").c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Software Update");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Later", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Open Download Page", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The page's address lives as long as the handler; the closure's end frees it.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(onOfferResponse), new std::string(item.downloadPage),
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}
