/*
 * Builds the crash-report settings from build-time values, a loopback override in the environment
 * and the reporting switch. forBuild derives the stage from that switch, and notifies looks the
 * stage up in notifyReleaseStages. With the default list, switching reporting off therefore stops
 * notifying as well.
 */
#include "crash/CrashReportSettings.h"

#include "util/GRefPtr.h"

#include <algorithm>
#include <cstdlib>
#include <glib.h>

#ifndef PX_CRASH_REPORT_API_KEY
#define PX_CRASH_REPORT_API_KEY ""
#endif
#ifndef PX_CRASH_REPORT_ENDPOINT
#define PX_CRASH_REPORT_ENDPOINT ""
#endif

bool CrashReportSettings::notifies() const
{
    return std::find(notifyReleaseStages.begin(), notifyReleaseStages.end(), releaseStage) != notifyReleaseStages.end();
}

bool CrashReportSettings::isValidApiKey(const std::string& key)
{
    return key.size() == 32
        && std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool CrashReportSettings::isLoopbackEndpoint(const std::string& url)
{
    auto uri = adoptGRef(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return false;
    std::string scheme = g_uri_get_scheme(uri.get()) ? g_uri_get_scheme(uri.get()) : "";
    std::string host = g_uri_get_host(uri.get()) ? g_uri_get_host(uri.get()) : "";
    // GUri gives an IPv6 host without its brackets, hence the bare "::1". Names are compared
    // whole, so one that merely begins with "localhost" fails.
    return (scheme == "http" || scheme == "https") && (host == "127.0.0.1" || host == "localhost" || host == "::1");
}

CrashReportSettings CrashReportSettings::forBuild(bool reportingEnabled, std::string appVersion)
{
    CrashReportSettings settings;
    settings.apiKey = PX_CRASH_REPORT_API_KEY;
    settings.endpoint = PX_CRASH_REPORT_ENDPOINT;
    if (const char* endpoint = getenv("PLIVOX_CRASH_REPORT_ENDPOINT"); endpoint && isLoopbackEndpoint(endpoint)) {
        settings.endpoint = endpoint;
        const char* key = getenv("PLIVOX_CRASH_REPORT_API_KEY");
        // A key missing from the environment still replaces the build's key, which therefore never
        // goes with an endpoint taken from there.
        settings.apiKey = key ? key : "";
    }
    settings.appVersion = std::move(appVersion);
    settings.releaseStage = reportingEnabled ? "production" : "development";
    settings.autoNotify = reportingEnabled;
    return settings;
}
