#pragma once

#include <string>
#include <vector>

// How the crash-report client is set up at startup.
struct CrashReportSettings {
    std::string apiKey; // 32 lower-case hexadecimal characters; a build setting
    std::string endpoint; // where reports are posted; a build setting
    std::string appVersion;
    std::string releaseStage; // "production" or "development"
    std::vector<std::string> notifyReleaseStages { "production" };
    bool autoNotify { false };

    // Only the stages listed notify: with "development" nothing is made or sent.
    bool notifies() const;
    bool canDeliver() const { return isValidApiKey(apiKey) && !endpoint.empty(); }

    static bool isValidApiKey(const std::string&);

    // The build's key and endpoint with the stage that goes with reporting on or off. Tests point
    // the client at a local endpoint (and their own key) with PLIVOX_CRASH_REPORT_ENDPOINT and
    // PLIVOX_CRASH_REPORT_API_KEY; only a loopback address is taken from there, so nothing in the
    // environment can send reports to another machine.
    static CrashReportSettings forBuild(bool reportingEnabled, std::string appVersion);
    static bool isLoopbackEndpoint(const std::string& url);
};
