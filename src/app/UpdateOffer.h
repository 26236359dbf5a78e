#pragma once

#include "app/HostServices.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>

struct AppcastItem;
class PreferencesStore;
class UpdateFeed;

// The update checks the host makes and the dialog that offers a newer version: the build's feed
// checked daily (not in a debug build), and the menu's check, which in debug mode may name
// another feed in the page's preferences.
class UpdateOffer {
public:
    // `parent` is the window the offer shows over; with none, nothing is offered.
    UpdateOffer(PreferencesStore&, std::function<GtkWindow*()> parent);
    ~UpdateOffer();
    UpdateOffer(const UpdateOffer&) = delete;
    UpdateOffer& operator=(const UpdateOffer&) = delete;

    // Makes the feed of the build's release channel (tests name theirs in PLIVOX_UPDATE_FEED_URL)
    // and starts the daily checks.
    void start();
    // The menu's "Check for Updates…".
    void checkNow(bool debugMode);
    // At quit: no more checks, those in flight cancelled; returns what waits for their end.
    HostServices::Join stop();

    UpdateFeed* feed() const { return m_feed.get(); }

private:
    void offer(const AppcastItem&);

    PreferencesStore& m_preferences;
    std::function<GtkWindow*()> m_parent;
    std::unique_ptr<UpdateFeed> m_feed;
};
