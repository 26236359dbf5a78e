#include "log/LogTimestamp.h"
#include "util/GUniquePtr.h"

#include <cmath>
#include <glib.h>
#include <memory>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace {

std::unique_ptr<icu::SimpleDateFormat> makeFormatter()
{
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString(u"yyyy-MM-dd HH:mm:ss"), icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
        return nullptr;
    // Formatting in the UTC zone shows UTC wall-clock time, also across daylight-saving changes.
    formatter->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    return formatter;
}

// Trivially destructible, so it is still readable after this thread's formatter is gone
// (the last line at process exit is written after thread-local destructors ran).
thread_local bool t_formatterDestroyed = false;

struct ThreadFormatter {
    std::unique_ptr<icu::SimpleDateFormat> formatter { makeFormatter() };
    double cachedSecond { 0 };
    std::string cachedText;
    ~ThreadFormatter() { t_formatterDestroyed = true; }
};

std::string format(icu::SimpleDateFormat* formatter, double milliseconds)
{
    if (!formatter) {
        // ICU without data: the same pattern from GLib, in plain digits.
        GUniquePtr<GDateTime> time(g_date_time_new_from_unix_utc(static_cast<gint64>(milliseconds / 1000)));
        if (!time)
            return {};
        GUniquePtr<char> text(g_date_time_format(time.get(), "%Y-%m-%d %H:%M:%S"));
        return text ? text.get() : "";
    }
    icu::UnicodeString text;
    formatter->format(milliseconds, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

std::string logTimestamp(double millisecondsSince1970)
{
    if (t_formatterDestroyed)
        return format(makeFormatter().get(), millisecondsSince1970);
    thread_local ThreadFormatter t_formatter;
    // The text changes once a second; a busy thread formats each second once.
    double second = std::floor(millisecondsSince1970 / 1000);
    if (second != t_formatter.cachedSecond || t_formatter.cachedText.empty()) {
        t_formatter.cachedText = format(t_formatter.formatter.get(), second * 1000);
        t_formatter.cachedSecond = second;
    }
    return t_formatter.cachedText;
}

std::string logTimestampNow()
{
    // Whole milliseconds, as every line shows them.
    return logTimestamp(static_cast<double>(g_get_real_time() / 1000)); // NOLINT(bugprone-integer-division)
}
