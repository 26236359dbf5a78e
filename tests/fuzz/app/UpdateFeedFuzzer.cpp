// Any bytes as the update feed, as the update server (or anything between it and us) may send
// them: the verdict is always one of the three, what it offers is a dotted version newer than
// ours with an https download page, and no text taken from the feed is longer than the feed (a
// feed cannot make itself bigger by declaring entities).
#include "app/AppcastReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <glib.h>
#include <span>
#include <string>

namespace {

constexpr const char* s_runningVersion = "4.2.1";
// The reason's own words, around what it quotes of the feed.
constexpr size_t s_longestReasonWording = 200;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AppcastVerdict verdict = readAppcast(std::span<const uint8_t>(data, size), s_runningVersion);
    for (const std::string* text : { &verdict.newest.title, &verdict.newest.version, &verdict.newest.downloadPage }) {
        if (text->size() > size)
            abort();
    }
    if (verdict.reason.size() > size + s_longestReasonWording)
        abort();

    switch (verdict.outcome) {
    case AppcastVerdict::Outcome::Unreadable:
        if (verdict.reason.empty())
            abort();
        break;
    case AppcastVerdict::Outcome::UpToDate:
        break;
    case AppcastVerdict::Outcome::NewerVersion: {
        auto offered = parseDottedVersion(verdict.newest.version);
        auto running = parseDottedVersion(s_runningVersion);
        if (!offered || compareVersions(*offered, *running) <= 0)
            abort();
        if (g_ascii_strncasecmp(verdict.newest.downloadPage.c_str(), "https://", 8))
            abort();
        break;
    }
    default:
        abort();
    }
    return 0;
}
