/*
 * Lets an address out to the desktop's default handler only against a recent press, and only while
 * fewer than two launches lie within the last second. userInput() arms a single permission;
 * requestLaunch() checks gesture, permission and rate in that order, spends the permission and
 * only then calls the launcher. Both refusals go through refuse(), which logs the first of a run.
 */
#include "app/ExternalLaunchLimiter.h"
#include "app/RenderingEnvironment.h"

#include "log/Log.h"
#include "util/GUniquePtr.h"

#include <gio/gio.h>

bool DesktopLauncher::open(const std::string& uri, std::string& error)
{
    GUniquePtr<GError> failure;
    if (g_app_info_launch_default_for_uri(uri.c_str(), launchContextForOtherPrograms().get(), &GOutPtr(failure)))
        return true;
    error = failure ? failure->message : "unknown error";
    return false;
}

ExternalLaunchLimiter::ExternalLaunchLimiter(ExternalLauncher& launcher, const LaunchClock& clock)
    : m_launcher(launcher)
    , m_clock(clock)
{
}

void ExternalLaunchLimiter::userInput()
{
    m_armed = true;
    m_armedAt = m_clock.now();
}

LaunchOutcome ExternalLaunchLimiter::requestLaunch(const std::string& uri, LaunchGesture gesture)
{
    auto now = m_clock.now();
    if (gesture != LaunchGesture::User || !m_armed || now - m_armedAt > inputLifetime)
        return refuse(uri, LaunchOutcome::RefusedWithoutInput);
    while (!m_recentLaunches.empty() && now - m_recentLaunches.front() >= rateWindow)
        m_recentLaunches.pop_front();
    // Launches at 0.0 s and 0.4 s refuse a request at 0.9 s; at 1.0 s the first has aged out and
    // one more fits. This refusal leaves m_armed set, so the same press can still serve a later
    // request.
    if (m_recentLaunches.size() >= launchesPerWindow)
        return refuse(uri, LaunchOutcome::RefusedTooMany);

    // Spent before the launcher runs, so a failed launch also uses up the press and counts towards
    // the rate.
    m_armed = false;
    m_refusalLogged = false;
    m_recentLaunches.push_back(now);
    Log::msgFormat("Opening %@ in the default application", uri);
    std::string error;
    if (!m_launcher.open(uri, error)) {
        Log::msgFormat("Could not open %@ in the default application: %@", uri, error);
        return LaunchOutcome::Failed;
    }
    return LaunchOutcome::Launched;
}

LaunchOutcome ExternalLaunchLimiter::refuse(const std::string& uri, LaunchOutcome outcome)
{
    if (!m_refusalLogged) {
        m_refusalLogged = true;
        std::string reason = outcome == LaunchOutcome::RefusedTooMany
            ? "more than " + std::to_string(launchesPerWindow) + " a second"
            : "no key or button press asked for it";
        Log::msgFormat(
            "Refused to open %@ outside the host: %@ (more are not logged until one is let through)", uri, reason);
    }
    return outcome;
}
