// Dates and durations from a page in the real host: answered inside the page's process, in the
// user's locale (LC_TIME here, ahead of the session's LANG) and the local time zone.
#include "HostProcess.h"
#include "TestSession.h"

#include <gtest/gtest.h>
#include <map>

using namespace std::chrono_literals;

namespace {

struct LocaleCase {
    const char* lcTime;
    std::map<std::string, std::string> expected; // step → reported JSON
};

class DateFormattingEndToEnd : public testing::TestWithParam<LocaleCase> { };

TEST_P(DateFormattingEndToEnd, PageGetsTheUsersLocale)
{
    TestSession session;
    std::string bundle = session.makeBundle("tests/e2e/util/pages");
    HostProcess host(session,
        HostProcess::Options { .resources = bundle,
            .environment = { std::string("LC_TIME=") + GetParam().lcTime, "TZ=America/New_York" } });
    ASSERT_TRUE(host.waitForLine("E2E done=", 60s)) << "the page did not finish";

    std::map<std::string, std::string> found;
    for (auto& line : host.linesContaining(" E2E ")) {
        std::string entry = line.substr(line.find(" E2E ") + 5);
        size_t equals = entry.find('=');
        found[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (auto& [step, value] : GetParam().expected)
        EXPECT_EQ(found[step], value) << "step " << step;
}

// The same steps in two locales; 02:00 UTC is the evening before in New York.
INSTANTIATE_TEST_SUITE_P(Locales, DateFormattingEndToEnd,
    testing::Values(LocaleCase { "en_US.UTF-8",
                        {
                            { "short", "\"3/5/24\"" },
                            { "medium", "\"Mar 5, 2024\"" },
                            { "long", "\"March 5, 2024\"" },
                            { "zone", "\"Mar 4, 2024\"" },
                            { "formatAsText", "\"March 5, 2024\"" },
                            { "none", "\"\"" },
                            { "notADate", "null" },
                            { "seconds", "[\"1:10:00\",\"1:10:00\",\"1:05\"]" },
                        } },
        LocaleCase { "de_DE.UTF-8",
            {
                { "short", "\"05.03.24\"" },
                { "medium", "\"05.03.2024\"" },
                { "long", "\"5. M\u00e4rz 2024\"" },
                { "zone", "\"04.03.2024\"" },
                { "formatAsText", "\"5. M\u00e4rz 2024\"" },
                { "none", "\"\"" },
                { "notADate", "null" },
                { "seconds", "[\"1:10:00\",\"1:10:00\",\"1:05\"]" },
            } }),
    [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.lcTime).substr(0, 5); });

} // namespace
