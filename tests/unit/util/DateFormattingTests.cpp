/*
 * Checks how ISO 8601 texts become instants and localized dates, and how durations and intervals
 * become text. The suite first fixes the zone to New York, and the tables then run each input
 * through the formatter and compare exact strings. Two kinds of failure are kept apart: a text
 * that is no date gives no value, while an unknown style gives an empty string. The later tests
 * set locale variables through LocaleEnvironment, since the functions they call take the locale
 * from there when none is passed.
 */
#include "util/DateFormatting.h"

#include "LocaleEnvironment.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <unicode/timezone.h>

namespace {

// Every case runs in one zone that is not UTC, so a date read or shown in the wrong zone shows.
class DateFormattingTest : public testing::Test {
protected:
    // Sets the zone twice because the C library reads TZ while ICU keeps a default zone of its
    // own; with just one of them set, the two could disagree about the local day. adoptDefault
    // takes ownership of the zone object, so nothing deletes it here.
    static void SetUpTestSuite()
    {
        setenv("TZ", "America/New_York", 1);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    }
};

TEST_F(DateFormattingTest, DatesInEachStyleAndLocale)
{
    struct Case {
        const char* locale;
        const char* text;
        double format;
        const char* expected;
    };
    // Styles 0, 1 and 2 run from short to long. Other numbers, such as 3, 7 or -1, give an empty
    // string rather than no value.
    const Case cases[] = {
        { "en_US", "2024-03-05", 0, "3/5/24" },
        { "en_US", "2024-03-05", 1, "Mar 5, 2024" },
        { "en_US", "2024-03-05", 2, "March 5, 2024" },
        { "en_US", "2024-03-05", 3, "" },
        { "en_US", "2024-03-05", -1, "" },
        { "de_DE", "2024-03-05", 0, "05.03.24" },
        { "de_DE", "2024-03-05", 1, "05.03.2024" },
        { "de_DE", "2024-03-05", 2, "5. M\u00e4rz 2024" },
        { "de_DE", "2024-03-05", 7, "" },
        // A date-time: the date only, never the time of day.
        { "en_US", "2024-03-05T14:07:09", 2, "March 5, 2024" },
        { "de_DE", "2024-03-05T14:07:09", 2, "5. M\u00e4rz 2024" },
        // The instant in the local zone (New York): 02:00 UTC is the evening before.
        { "en_US", "2024-03-05T02:00:00Z", 1, "Mar 4, 2024" },
        { "en_US", "2024-03-05T23:30:00+01:00", 1, "Mar 5, 2024" },
        { "en_US", "2024-03-05 23:30:00.250-05:00", 1, "Mar 5, 2024" },
        // A day alone stays that day, whatever the zone.
        { "en_US", "2024-12-31", 1, "Dec 31, 2024" },
        { "en_US", "20240305", 1, "Mar 5, 2024" },
        { "en_US", "2024-065", 1, "Mar 5, 2024" },
        { "en_US", " 2024-03-05 ", 1, "Mar 5, 2024" },
        // The format number as the page passes it: cut to an integer, NaN as 0.
        { "en_US", "2024-03-05", 1.9, "Mar 5, 2024" },
        { "en_US", "2024-03-05", std::nan(""), "3/5/24" },
        { "en_US", "2024-03-05", std::numeric_limits<double>::infinity(), "" },
        // A locale id as the environment writes it.
        { "de_DE.UTF-8", "2024-03-05", 1, "05.03.2024" },
    };
    for (auto& c : cases) {
        auto formatted = formatDateTime(c.text, c.format, c.locale);
        // An empty string still counts as a value here, so the unknown styles pass this line. It
        // has to stop the test on no value, because the next line dereferences the result.
        ASSERT_TRUE(formatted) << c.locale << " " << c.text;
        EXPECT_EQ(*formatted, c.expected) << c.locale << " " << c.text << " format " << c.format;
    }
}

TEST_F(DateFormattingTest, TextsThatAreNoDateGiveNone)
{
    for (const char* text : { "", "   ", "yesterday", "2024-13-01", "2024-02-30", "2024-03-05T25:00:00", "2024-03-05T",
             "03/05/2024", "2024-03-05Z", "2024-03-05 garbage" }) {
        EXPECT_FALSE(formatDateTime(text, 1, "en_US")) << text;
        EXPECT_FALSE(formatDateTime(text, 3, "en_US")) << text << ": none comes before the style";
    }
    // A long run of digits has to be refused like other unreadable text.
    EXPECT_FALSE(formatDateTime(std::string(1000, '2'), 1, "en_US"));
    // The explicit length of 12 keeps the ten date characters, the null and the x. Without it the
    // string would end at the null and be a valid date.
    EXPECT_FALSE(formatDateTime(std::string("2024-03-05\0x", 12), 1, "en_US"));
}

TEST_F(DateFormattingTest, ParsedInstants)
{
    struct Case {
        const char* text;
        double seconds;
        bool dateOnly;
    };
    // A text without an offset is local time: 09:07:09 in New York is 14:07:09 UTC, the same
    // instant as the first row. A date alone is held as midnight UTC instead: 1709647629 less
    // 50829 seconds (14:07:09) is 1709596800. The dateOnly flag tells a caller which of the two it
    // got.
    const Case cases[] = {
        { "2024-03-05T14:07:09Z", 1709647629, false },
        { "2024-03-05T14:07:09.5Z", 1709647629.5, false },
        { "2024-03-05T09:07:09", 1709647629, false }, // New York, UTC-5 in March before the change
        { "2024-03-05", 1709596800, true },
        { "2024-W10-2", 1709596800, true },
    };
    for (auto& c : cases) {
        auto parsed = parseISO8601Date(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_DOUBLE_EQ(parsed->instant.secondsSince1970, c.seconds) << c.text;
        EXPECT_EQ(parsed->dateOnly, c.dateOnly) << c.text;
    }
}

TEST_F(DateFormattingTest, DurationsArePositionalAndTheFormatIsIgnored)
{
    struct Case {
        const char* locale;
        double seconds;
        const char* expected;
    };
    // Hours appear once the rounded total reaches 3600, and they don't roll over into days: 90000
    // seconds is 25:00:00. Rounding comes before the split, so 3599.6 becomes 3600 and shows as
    // 1:00:00, not as 59:60. A value that is not finite or is far too large gives an empty text.
    const Case cases[] = {
        { "en_US", 4200, "1:10:00" },
        { "en_US", 65, "1:05" },
        { "en_US", 30, "0:30" },
        { "en_US", 0, "0:00" },
        { "en_US", 3599.6, "1:00:00" },
        { "en_US", 90000, "25:00:00" },
        { "en_US", -65, "-1:05" },
        { "de_DE", 4200, "1:10:00" },
        { "de_DE", 65, "1:05" },
        { "en_US", std::nan(""), "" },
        { "en_US", std::numeric_limits<double>::infinity(), "" },
        { "en_US", 1e300, "" },
    };
    for (auto& c : cases) {
        EXPECT_EQ(formatSeconds(c.seconds, 0, c.locale), c.expected) << c.locale << " " << c.seconds;
        EXPECT_EQ(formatSeconds(c.seconds, 7, c.locale), c.expected) << c.locale << " " << c.seconds << " format 7";
    }
}

TEST_F(DateFormattingTest, TimeIntervals)
{
    struct Case {
        double from;
        double to;
        const char* expected;
    };
    // Each part is cut toward zero and carries the sign itself: -7322.75 is -2 hours, -2 minutes
    // and -2.75 seconds. Hours and minutes are padded to two characters, and a minus sign counts
    // as one of them, hence 00h beside -1m.
    const Case cases[] = {
        { 1000, 1000 + 4501.25, "01h 15m 1.250000s" },
        { 0, 90000, "25h 00m 0.000000s" },
        { 500, 500, "00h 00m 0.000000s" },
        { 100, 100 - 61.5, "00h -1m -1.500000s" },
        { 0, -7322.75, "-2h -2m -2.750000s" },
        { 0, 0.999999, "00h 00m 0.999999s" },
        { 0, 360000, "100h 00m 0.000000s" },
        { 1709647629.125, 1709647629.5, "00h 00m 0.375000s" },
    };
    for (auto& c : cases)
        EXPECT_EQ(formatTimeInterval({ c.from }, { c.to }), c.expected) << c.from << " → " << c.to;
    // Out of range or not a number: a text all the same.
    EXPECT_FALSE(formatTimeInterval({ 0 }, { std::nan("") }).empty());
    // The difference is 2e300 seconds, whose hours fit no integer type, so just a non-empty text
    // is required.
    EXPECT_FALSE(formatTimeInterval({ -1e300 }, { 1e300 }).empty());
}

TEST_F(DateFormattingTest, SimpleDatesAreLocal)
{
    LocaleEnvironment environment(nullptr, nullptr, "en_US.UTF-8");
    // 14:07:09 UTC is 09:07:09 in New York.
    EXPECT_EQ(formatDateTimeSimple({ 1709647629 }), "2024-03-05 09:07:09");
}

TEST_F(DateFormattingTest, TheUsersLocaleComesFromTheEnvironment)
{
    struct Case {
        const char* all;
        const char* time;
        const char* lang;
        const char* expected;
    };
    // The first non-empty variable wins, in the order all, time, lang; the third row shows an
    // empty one being passed over. The codeset after the dot and the modifier after the at sign
    // are cut off, and C or POSIX becomes en_US_POSIX.
    const Case cases[] = {
        { nullptr, "de_DE.UTF-8", "en_US.UTF-8", "de_DE" },
        { nullptr, nullptr, "de_DE.UTF-8", "de_DE" },
        { nullptr, "", "fr_FR.UTF-8", "fr_FR" },
        { "en_GB.UTF-8", "de_DE.UTF-8", "fr_FR", "en_GB" },
        { nullptr, "de_DE@euro", nullptr, "de_DE" },
        { nullptr, "C.UTF-8", "de_DE", "en_US_POSIX" },
        { nullptr, "POSIX", nullptr, "en_US_POSIX" },
    };
    for (auto& c : cases) {
        LocaleEnvironment environment(c.all, c.time, c.lang);
        EXPECT_EQ(userDateLocale(), c.expected) << (c.time ? c.time : "-");
    }

    // With no locale argument the formatters use the user's one. The time variable is German and
    // the language English, so a German date proves which was read; the duration looks the same in
    // both.
    LocaleEnvironment german(nullptr, "de_DE.UTF-8", "en_US.UTF-8");
    EXPECT_EQ(formatDateTime("2024-03-05", 2).value_or("(none)"), "5. M\u00e4rz 2024");
    EXPECT_EQ(formatSeconds(4200, 0), "1:10:00");
}

} // namespace
