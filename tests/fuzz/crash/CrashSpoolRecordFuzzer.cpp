// Any bytes as a fatal-signal record found in the crash spool, as a process killed while writing
// it or a damaged disk may leave it: a record is read whole or refused, a record cut before its
// memory map is refused, and what is read becomes JSON that the delivery reads back.
#include "crash/FatalSignalRecorder.h"
#include "log/Log.h"
#include "util/DateFormatting.h"
#include "util/JSONText.h"
#include "util/ValueJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <glib.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view s_magic = "PXFATAL 1\n";
constexpr std::string_view s_mapsLine = "\nmaps\n";

// The host's lifetime entry, made of the same pieces, so the record's times reach them.
std::string lifetimeText(double launched, double now)
{
    return "launched:" + formatDateTimeSimple({ launched }) + ", now:" + formatDateTimeSimple({ now })
        + ", uptime:" + formatTimeInterval({ launched }, { now });
}

// The report's JSON as the crash reporter writes it, read back as the delivery does.
void checkReadsBackAsJSON(const Value& information)
{
    std::string text;
    if (auto exact = jsonTextFromValue(information))
        text = *exact;
    else
        text = jsonFromValue(information).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (!valueFromJSONText(text))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "Europe/Berlin", 1);
    // GLib keeps a zone only while it is used: held here, it is read from disk once, not per run.
    static GTimeZone* s_zone = g_time_zone_new_identifier("Europe/Berlin");
    (void)s_zone;
    Log::setHook([](const std::string&) { return false; });
    FatalSignalRecorder::setLifetimeText(lifetimeText);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto failure = FatalSignalRecorder::failureFromRecord(text);
    if (!failure)
        return 0;

    size_t mapsAt = text.find(s_mapsLine);
    if (!text.starts_with(s_magic) || mapsAt == std::string_view::npos)
        abort();
    if (failure->mapsText != text.substr(mapsAt + s_mapsLine.size()))
        abort();
    if (failure->name.empty() || !failure->reason.starts_with("Fatal signal ") || !failure->unhandled)
        abort();
    if (failure->stackAddresses.size() > size / 6)
        abort();

    // Cut anywhere before the end of its maps line, the record is not whole.
    size_t end = mapsAt + s_mapsLine.size();
    for (size_t cut : { end - 1, end / 2, s_magic.size() }) {
        if (FatalSignalRecorder::failureFromRecord(text.substr(0, cut)))
            abort();
    }

    checkReadsBackAsJSON(Value(failure->information));
    return 0;
}
