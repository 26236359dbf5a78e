#pragma once

#include "util/Value.h"

#include <optional>
#include <string>
#include <string_view>

// Dates and durations the desktop's way, with ICU.
//
// The locale is the user's, from the environment (userDateLocale()), not whatever locale the
// process (or the web engine inside it) set for itself. The time zone is ICU's default zone: the
// local one (TZ, or the system's).

// The user's locale for dates, as an ICU locale id: the first of LC_ALL, LC_TIME and LANG that is
// set and not empty, without its codeset and modifier ("de_DE.UTF-8@euro" gives "de_DE"); "C" and
// "POSIX" give "en_US_POSIX". With none set, ICU's default locale.
std::string userDateLocale();

// ISO 8601 dates ("2024-03-05", "20240305", "2024-065", "2024-W10-2") and date-times (date, then
// "T" or a blank, then the time, optionally with fractions and a zone: "Z", "+01:00", "+0100").
// Surrounding blanks are ignored. A date without a time is that calendar day; a date-time without
// a zone is local time. None for anything else.
struct ParsedISODate {
    Value::Date instant;
    bool dateOnly { false };
};
std::optional<ParsedISODate> parseISO8601Date(std::string_view text);

// The date of an ISO 8601 text in the locale's date style: format 0 short ("3/5/24"), 1 medium
// ("Mar 5, 2024"), 2 long ("March 5, 2024"), any other number none (the empty text). Never the
// time of day. None when the text is not an ISO 8601 date.
// The page passes the format as a script number: it is cut to an integer (NaN counts as 0).
std::optional<std::string> formatDateTime(std::string_view isoText, double format);
std::optional<std::string> formatDateTime(std::string_view isoText, double format, const std::string& localeId);

// A duration in the locale's positional form, largest unit first: "1:10:00" (1 h 10 min),
// "1:05" (65 s), "0:30" (30 s). Hours are not wrapped into days ("25:00:00"); fractions are
// rounded to whole seconds; a negative duration starts with "-". The empty text for a number that
// is not finite or too large to count in seconds. The format number is accepted and ignored.
std::string formatSeconds(double seconds, double format);
std::string formatSeconds(double seconds, double format, const std::string& localeId);

// "yyyy-MM-dd HH:mm:ss" in the local time zone, with the digits of the user's locale.
std::string formatDateTimeSimple(Value::Date);

// `to` − `from` as "%02ldh %02ldm %fs": whole hours (not wrapped at 24) and minutes at least two
// digits, then the seconds with their fraction and six decimals. Truncated toward zero, so a
// negative interval of 61.5 s gives "00h -1m -1.500000s".
std::string formatTimeInterval(Value::Date from, Value::Date to);
