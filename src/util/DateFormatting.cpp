/*
 * Reads ISO 8601 texts with GLib and writes dates and durations with ICU. parseISO8601Date()
 * yields an instant and whether it was a bare day, and formatDateTime() needs that flag to choose
 * the zone. The overloads without a locale ask userDateLocale() and pass on to those with one.
 * localZone() ties GLib's reading to ICU's default zone. Where ICU cannot format a duration or a
 * plain timestamp, snprintf or GLib does.
 */
#include "util/DateFormatting.h"

#include "util/GUniquePtr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <vector>

namespace {

// ISO 8601 texts are short; anything much longer is not one.
constexpr size_t s_longestISODate = 64;
// Seconds beyond this are no duration anyone reads (some 31 million years).
constexpr double s_largestDuration = 1e15;

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

// A script number as the integer the page meant: truncated, NaN as 0, the range clamped.
int64_t integerOf(double number)
{
    // Casting NaN or a number outside int64_t is undefined, so those are settled first; the bounds
    // lie just inside 2^63, about 9.22e18.
    if (std::isnan(number))
        return 0;
    if (number >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (number <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(number);
}

std::string localeIdFromPosix(std::string_view name)
{
    // Cutting the codeset first lets "C.UTF-8" match "C" below.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX")
        return "en_US_POSIX";
    return std::string(name);
}

// The zone a date-time without a designator is read in: ICU's default, so that reading and
// formatting agree; GLib's local zone when ICU's is not one GLib knows.
GUniquePtr<GTimeZone> localZone()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (zone) {
        icu::UnicodeString id;
        zone->getID(id);
        if (GTimeZone* named = g_time_zone_new_identifier(toUTF8(id).c_str()))
            return GUniquePtr<GTimeZone>(named);
    }
    return GUniquePtr<GTimeZone>(g_time_zone_new_local());
}

Value::Date instantOf(GDateTime* time)
{
    return { static_cast<double>(g_date_time_to_unix(time))
        + static_cast<double>(g_date_time_get_microsecond(time)) / G_USEC_PER_SEC };
}

} // namespace

std::string userDateLocale()
{
    for (const char* variable : { "LC_ALL", "LC_TIME", "LANG" }) {
        const char* value = g_getenv(variable);
        if (value && *value)
            return localeIdFromPosix(value);
    }
    return icu::Locale::getDefault().getName();
}

std::optional<ParsedISODate> parseISO8601Date(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return std::nullopt;
    // With two blanks before and one after "2024-03-05", first is 2 and the last character is at
    // 11, so 11 - 2 + 1 = 10 are kept.
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    // c_str() below would end at an embedded NUL, and the text before it would be judged alone.
    if (text.size() > s_longestISODate || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string trimmed(text);

    auto zone = localZone();
    if (GUniquePtr<GDateTime> time { g_date_time_new_from_iso8601(trimmed.c_str(), zone.get()) })
        return ParsedISODate { instantOf(time.get()), false };

    // A date alone: GLib reads only date-times, so the day is read as its midnight in UTC.
    if (trimmed.find_first_of("Tt :") != std::string::npos)
        return std::nullopt;
    // The Z settles the zone, so GLib needs no default: "2024-03-05" becomes
    // "2024-03-05T00:00:00Z".
    std::string midnight = trimmed + "T00:00:00Z";
    if (GUniquePtr<GDateTime> day { g_date_time_new_from_iso8601(midnight.c_str(), nullptr) })
        return ParsedISODate { instantOf(day.get()), true };
    return std::nullopt;
}

std::optional<std::string> formatDateTime(std::string_view isoText, double format)
{
    return formatDateTime(isoText, format, userDateLocale());
}

std::optional<std::string> formatDateTime(std::string_view isoText, double format, const std::string& localeId)
{
    // Read before the style is chosen, so a bad text gives none even with a format that would give
    // the empty text.
    auto date = parseISO8601Date(isoText);
    if (!date)
        return std::nullopt;

    icu::DateFormat::EStyle style;
    // Truncation makes 1.9 medium and -0.5 short.
    switch (integerOf(format)) {
    case 0:
        style = icu::DateFormat::kShort;
        break;
    case 1:
        style = icu::DateFormat::kMedium;
        break;
    case 2:
        style = icu::DateFormat::kLong;
        break;
    default:
        return std::string();
    }
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(style, icu::Locale::createCanonical(localeId.c_str())));
    if (!formatter)
        return std::string();
    // A calendar day was read as its midnight in UTC: shown in UTC it stays that day.
    if (date->dateOnly)
        formatter->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    icu::UnicodeString text;
    formatter->format(date->instant.secondsSince1970 * 1000.0, text);
    return toUTF8(text);
}

std::string formatSeconds(double seconds, double format)
{
    return formatSeconds(seconds, format, userDateLocale());
}

std::string formatSeconds(double seconds, double, const std::string& localeId)
{
    // Tested before llround(), whose result is unspecified when it does not fit.
    if (!std::isfinite(seconds) || std::fabs(seconds) > s_largestDuration)
        return {};
    // Rounded before the split so the carry reaches the minutes: 59.6 becomes 60 and prints as
    // "1:00", not "0:60".
    auto total = static_cast<int64_t>(std::llround(seconds));
    bool negative = total < 0;
    total = std::llabs(total);
    // 4200 gives 1 hour, 70 % 60 = 10 minutes and 0 seconds.
    int64_t hours = total / 3600;
    int64_t minutes = total / 60 % 60;
    int64_t wholeSeconds = total % 60;

    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat formatter(icu::Locale::createCanonical(localeId.c_str()), UMEASFMT_WIDTH_NUMERIC, status);
    // Hours are added only when there are some, minutes even at 0, so 30 s keeps its "0:30". Each
    // step tests the status, so a failure leaves the list unformatted and leads to the plain
    // digits below.
    std::vector<icu::Measure> measures;
    if (U_SUCCESS(status) && hours)
        measures.emplace_back(icu::Formattable(hours), icu::MeasureUnit::createHour(status), status);
    if (U_SUCCESS(status))
        measures.emplace_back(icu::Formattable(minutes), icu::MeasureUnit::createMinute(status), status);
    if (U_SUCCESS(status))
        measures.emplace_back(icu::Formattable(wholeSeconds), icu::MeasureUnit::createSecond(status), status);
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    if (U_SUCCESS(status))
        formatter.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);

    // The sign comes from the rounded total, so -0.4 gets none.
    std::string result = negative ? "-" : "";
    if (U_SUCCESS(status) && !text.isEmpty())
        return result + toUTF8(text);
    // ICU without its data: the same positional form in plain digits.
    char buffer[64];
    // Only the units after the first are padded. s_largestDuration keeps the hours to 12 digits,
    // well within the buffer.
    if (hours)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(hours),
            static_cast<long long>(minutes), static_cast<long long>(wholeSeconds));
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(minutes),
            static_cast<long long>(wholeSeconds));
    return result + buffer;
}

std::string formatDateTimeSimple(Value::Date date)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(
        icu::UnicodeString(u"yyyy-MM-dd HH:mm:ss"), icu::Locale::createCanonical(userDateLocale().c_str()), status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString text;
        formatter.format(date.secondsSince1970 * 1000.0, text);
        return toUTF8(text);
    }
    // When ICU cannot build the formatter, GLib prints the same fields. The cast drops the
    // fraction of a second, and a null time, as for a year GLib cannot hold, ends in the empty
    // text.
    GUniquePtr<GTimeZone> zone = localZone();
    GUniquePtr<GDateTime> utc(g_date_time_new_from_unix_utc(static_cast<gint64>(date.secondsSince1970)));
    GUniquePtr<GDateTime> local(utc ? g_date_time_to_timezone(utc.get(), zone.get()) : nullptr);
    GUniquePtr<char> text(local ? g_date_time_format(local.get(), "%Y-%m-%d %H:%M:%S") : nullptr);
    return text ? text.get() : "";
}

std::string formatTimeInterval(Value::Date from, Value::Date to)
{
    double interval = to.secondsSince1970 - from.secondsSince1970;
    // Division and remainder truncate toward zero, so nonzero parts carry the interval's sign.
    // 90061.25 s gives 25 h, 1501 % 60 = 1 min and 1 s, and the 0.25 left over is added back to
    // the seconds: "25h 01m 1.250000s".
    int64_t t = integerOf(interval);
    long hours = static_cast<long>(t / 3600);
    long minutes = static_cast<long>(t / 60 % 60);
    long wholeSeconds = static_cast<long>(t % 60);
    double seconds = static_cast<double>(wholeSeconds) + (interval - static_cast<double>(t));

    // The first call has no buffer and only measures; the second needs one more character for its
    // NUL, which the last resize() cuts off.
    int length = std::snprintf(nullptr, 0, "%02ldh %02ldm %fs", hours, minutes, seconds);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%02ldh %02ldm %fs", hours, minutes, seconds);
    text.resize(static_cast<size_t>(length));
    return text;
}
