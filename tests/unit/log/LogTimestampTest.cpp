#include "log/LogTimestamp.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unicode/locid.h>

namespace {

// The timestamp follows the default locale; these tests expect Western digits and calendar.
const bool s_localeSet = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    return U_SUCCESS(status);
}();

TEST(LogTimestampTest, FormatsUTCWallClock)
{
    ASSERT_TRUE(s_localeSet);
    struct Case {
        double milliseconds;
        const char* expected;
    };
    const Case cases[] = {
        { 0, "1970-01-01 00:00:00" },
        { 1709647629000.0, "2024-03-05 14:07:09" },
        { 1709647629999.0, "2024-03-05 14:07:09" }, // no fraction, no rounding up
        { 1711846800000.0, "2024-03-31 01:00:00" }, // the hour clocks skip in much of Europe
        { 1703980800000.0 + 23 * 3600000.0 + 59 * 60000.0 + 59000.0, "2023-12-31 23:59:59" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(logTimestamp(c.milliseconds), c.expected) << c.milliseconds;
}

TEST(LogTimestampTest, DoesNotFollowTheLocalTimeZone)
{
    const char* saved = g_getenv("TZ");
    std::string savedValue = saved ? saved : "";
    g_setenv("TZ", "America/New_York", TRUE);
    tzset();
    // A new thread makes a new formatter, which must still show UTC.
    std::string stamp;
    std::thread([&] { stamp = logTimestamp(1709647629000.0); }).join();
    if (saved)
        g_setenv("TZ", savedValue.c_str(), TRUE);
    else
        g_unsetenv("TZ");
    tzset();
    EXPECT_EQ(stamp, "2024-03-05 14:07:09");
}

TEST(LogTimestampTest, NowIsTheCurrentUTCSecond)
{
    GDateTime* before = g_date_time_new_now_utc();
    std::string stamp = logTimestampNow();
    GDateTime* after = g_date_time_new_now_utc();
    char* beforeText = g_date_time_format(before, "%Y-%m-%d %H:%M:%S");
    char* afterText = g_date_time_format(after, "%Y-%m-%d %H:%M:%S");
    EXPECT_TRUE(stamp == beforeText || stamp == afterText)
        << stamp << " not in [" << beforeText << ", " << afterText << "]";
    g_free(beforeText);
    g_free(afterText);
    g_date_time_unref(before);
    g_date_time_unref(after);
}

} // namespace
