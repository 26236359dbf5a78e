// `make run` (scripts/run.sh) on each kind of session: it runs the host on the session's own
// display server and takes its screenshot where the display server lets a program read the
// screen, or says why not.
#include "TestSession.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

struct RunOn {
    DisplayServer server;
    const char* announced; // what run.sh says it found
    bool screenshot; // whether it can take one
};

void PrintTo(const RunOn& run, std::ostream* out)
{
    *out << nameOf(run.server);
}

class RunScript : public testing::TestWithParam<RunOn> { };

TEST_P(RunScript, RunsOnTheSessionsDisplayServerAndTakesTheScreenshotWhereItCan)
{
    TestSession session(GetParam().server);
    std::string screenshot = PX_BINARY_DIR "/run-screenshot.png";
    std::filesystem::remove(screenshot);
    std::string output;
    // run.sh takes the build folder relative to the source tree. The session's own choice of
    // toolkit backend is left out: run.sh makes it.
    std::string build = std::filesystem::relative(PX_BINARY_DIR, PX_SOURCE_DIR).string();
    int status = session.run({ "sh", "-c", "RUN_SECONDS=3 exec env -u GDK_BACKEND \"$0\" \"$1\" 2>&1",
                                 PX_SOURCE_DIR "/scripts/run.sh", build },
        &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(GetParam().announced), std::string::npos) << output;
    EXPECT_NE(output.find("Page loaded"), std::string::npos) << output;
    if (GetParam().screenshot) {
        EXPECT_NE(output.find("Screenshot of the window: " + screenshot), std::string::npos) << output;
        EXPECT_TRUE(std::filesystem::exists(screenshot) && std::filesystem::file_size(screenshot) > 0);
    } else {
        EXPECT_NE(output.find("no screenshot on Wayland"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(screenshot));
    }
}

INSTANTIATE_TEST_SUITE_P(OnXvfbAndMutter, RunScript,
    testing::Values(RunOn { DisplayServer::Xvfb, "X11 session found", true },
        RunOn { DisplayServer::Mutter, "Wayland session found", false }),
    [](const testing::TestParamInfo<RunOn>& info) { return nameOf(info.param.server); });

} // namespace
