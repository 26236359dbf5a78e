// Any text as a page's date: it is read as an ISO 8601 date or refused, and a date read is shown
// in the locale's styles without fault.
#include "util/DateFormatting.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <glib.h>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A zone with daylight saving time, the same on every machine.
    setenv("TZ", "Europe/Berlin", 1);
    // GLib keeps a zone only while it is used: held here, it is read from disk once, not per run.
    static GTimeZone* s_zone = g_time_zone_new_identifier("Europe/Berlin");
    (void)s_zone;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto date = parseISO8601Date(text);
    if (date) {
        if (!std::isfinite(date->instant.secondsSince1970))
            abort();
        // A calendar day is its midnight in UTC.
        if (date->dateOnly && std::fmod(date->instant.secondsSince1970, 86400.0) != 0)
            abort();
        // Surrounding blanks change nothing.
        auto padded = parseISO8601Date(" \t" + std::string(text) + "\r\n");
        if (!padded || padded->instant != date->instant || padded->dateOnly != date->dateOnly)
            abort();
    }

    // A formatter is costly to make: one style and locale per run, chosen by the input.
    const char* locale = size % 2 ? "de_DE" : "en_US";
    double format = double(size / 2 % 4);
    auto shown = formatDateTime(text, format, locale);
    if (shown.has_value() != date.has_value())
        abort();
    if (shown && format == 3.0 && !shown->empty())
        abort();
    return 0;
}
