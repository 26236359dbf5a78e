#pragma once

#include <chrono>
#include <deque>
#include <string>

// Opens an address in the desktop's default application for it.
class ExternalLauncher {
public:
    virtual ~ExternalLauncher() = default;
    // False, with the reason in `error`, when the desktop could not open it.
    virtual bool open(const std::string& uri, std::string& error) = 0;
};

// The desktop's own handler (the user's browser or mail program).
class DesktopLauncher final : public ExternalLauncher {
public:
    bool open(const std::string& uri, std::string& error) override;
};

class LaunchClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~LaunchClock() = default;
    virtual TimePoint now() const = 0;
};

class SteadyLaunchClock final : public LaunchClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// Whether the engine saw the page act on a user gesture when it asked to leave.
enum class LaunchGesture { None, User };

enum class LaunchOutcome { Launched, Failed, RefusedWithoutInput, RefusedTooMany };

// Keeps a page from opening addresses outside the host on its own: a script may click links
// or open windows as often as it likes, but only a real press of a mouse button or a key on the
// view (which no page can fake) lets one address out, and never more than a few a second.
class ExternalLaunchLimiter {
public:
    // A press lets one address out for this long: a slow click, or a page that answers the click a
    // moment later, still gets its one.
    static constexpr std::chrono::seconds inputLifetime { 5 };
    static constexpr std::chrono::seconds rateWindow { 1 };
    static constexpr size_t launchesPerWindow = 2;

    ExternalLaunchLimiter(ExternalLauncher&, const LaunchClock&);

    // A real button or key press on the view.
    void userInput();
    LaunchOutcome requestLaunch(const std::string& uri, LaunchGesture);

private:
    LaunchOutcome refuse(const std::string& uri, LaunchOutcome);

    ExternalLauncher& m_launcher;
    const LaunchClock& m_clock;
    bool m_armed { false };
    LaunchClock::TimePoint m_armedAt;
    std::deque<LaunchClock::TimePoint> m_recentLaunches;
    // One line for a run of refusals; a launch ends the run. Not every press: a held-down key
    // presses many times a second.
    bool m_refusalLogged { false };
};
