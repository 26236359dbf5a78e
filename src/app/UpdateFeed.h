#pragma once

#include "app/AppcastReader.h"

#include <functional>
#include <memory>
#include <string>

// The update checker: fetches the feed with libcurl on a worker thread (https only, also after a
// redirect, with the system's certificate checks and at most maxFeedBytes), reads it with
// AppcastReader and, when a newer version exists, hands its item to the offer. Checks run at
// start and then daily. Every check that finds nothing to offer writes one log line; a failed
// check never stops the next one.
class UpdateFeed {
public:
    static constexpr size_t maxFeedBytes = 4 * 1024 * 1024;
    static constexpr unsigned checkIntervalSeconds = 24 * 60 * 60;

    using Offer = std::function<void(const AppcastItem&)>;
    // Told of every finished check (tests and the developer panel watch it).
    using Finished = std::function<void(const AppcastVerdict&)>;

    UpdateFeed(std::string feedURL, std::string runningVersion, Offer);
    ~UpdateFeed();
    UpdateFeed(const UpdateFeed&) = delete;
    UpdateFeed& operator=(const UpdateFeed&) = delete;

    const std::string& feedURL() const { return m_feedURL; }
    void setFinishedHandler(Finished handler) { m_finished = std::move(handler); }

    // The first check now, then one a day.
    void startDailyChecks();
    // One check of the given feed (the configured one when empty).
    void checkNow(const std::string& url = {});

    // At quit: no more checks, and the fetches in flight end at their next progress report
    // (about a second) as cancelled checks, instead of running out their two minutes.
    void cancelChecks();
    // Blocks until no fetch of this checker is in flight; owns what it waits on, so it may
    // outlive the checker.
    std::function<void()> waitForFetches() const;
    size_t fetchesInFlight() const;

    // The fetches in flight, shared with their threads.
    struct Flights;

    // What a check in flight holds: it finds the checker gone when this says so.
    struct Alive;

private:
    void finish(const std::string& url, const AppcastVerdict&);
    static int onTimer(void* self) noexcept;

    std::string m_feedURL;
    std::string m_runningVersion;
    Offer m_offer;
    Finished m_finished;
    unsigned m_timer { 0 };
    std::shared_ptr<Alive> m_alive;
    std::shared_ptr<Flights> m_flights;
};
