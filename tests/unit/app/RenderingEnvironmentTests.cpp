/*
 * Checks which rendering variables the host sets for itself and which of them reach the programs
 * it starts. renderingSettingsFor reads the process environment and returns only what should be
 * added, applyRenderingSettings puts that into the environment, and the launch context then has to
 * hide it again. All tests share the process environment, so the fixture clears both variables
 * before and after each one.
 */
#include "app/RenderingEnvironment.h"
#include "util/GUniquePtr.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

// Serves both the clearing and the lookup in the launch context; a variable left out here would be
// neither reset nor seen.
const char* const s_variables[] = { "WEBKIT_DISABLE_DMABUF_RENDERER", "GSK_RENDERER" };

class RenderingEnvironment : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : s_variables)
            g_unsetenv(name);
    }
    void TearDown() override { SetUp(); }

    // What the launch context gives the programs it starts, of the rendering variables.
    static std::map<std::string, std::string> launchedProgramsSee()
    {
        auto context = launchContextForOtherPrograms();
        // Owns the whole string array. The values are copied into the map, so they remain after
        // the array is freed on return.
        GUniquePtr<char*> environment(g_app_launch_context_get_environment(context.get()));
        std::map<std::string, std::string> seen;
        for (const char* name : s_variables) {
            if (const char* value = g_environ_getenv(environment.get(), name))
                seen[name] = value;
        }
        return seen;
    }
};

TEST_F(RenderingEnvironment, SoftwareRenderingOnlyWithoutARenderNodeAndNeverOverTheUsersChoice)
{
    struct Case {
        bool renderNode;
        std::optional<std::string> usersRenderer;
        std::optional<std::string> usersWebPath;
        RenderingSettings expected;
    };
    // An empty optional means the user set nothing. Without a render node each variable is judged
    // by itself: with gl as the user's renderer only the WebKit variable is added, and with both
    // set nothing is.
    const Case cases[] = {
        { true, {}, {}, {} },
        { true, "gl", {}, {} },
        { false, {}, {}, { { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" }, { "GSK_RENDERER", "cairo" } } },
        { false, "gl", {}, { { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" } } },
        { false, {}, "0", { { "GSK_RENDERER", "cairo" } } },
        { false, "vulkan", "0", {} },
    };
    for (const auto& c : cases) {
        // The fixture clears the variables once per test, not once per row, so without this call a
        // row would inherit the choices of the one before.
        SetUp();
        if (c.usersRenderer)
            g_setenv("GSK_RENDERER", c.usersRenderer->c_str(), TRUE);
        if (c.usersWebPath)
            g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", c.usersWebPath->c_str(), TRUE);
        EXPECT_EQ(renderingSettingsFor(c.renderNode), c.expected)
            << "render node " << c.renderNode << ", user's renderer " << c.usersRenderer.value_or("(none)");
    }
}

// The host's own choice stays in the host; what the user set reaches the programs the host opens.
TEST_F(RenderingEnvironment, ProgramsTheHostOpensGetTheUsersEnvironmentWithoutTheHostsChoice)
{
    // Has to be set before the settings are computed, because that is when the user's choice is
    // looked up.
    g_setenv("GSK_RENDERER", "gl", TRUE);
    applyRenderingSettings(renderingSettingsFor(false));

    EXPECT_STREQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    EXPECT_STREQ(g_getenv("GSK_RENDERER"), "gl");
    auto seen = launchedProgramsSee();
    EXPECT_EQ(seen.count("WEBKIT_DISABLE_DMABUF_RENDERER"), 0u);
    // Indexing the map adds an empty string for an absent variable, so a lost value fails the
    // comparison.
    EXPECT_EQ(seen["GSK_RENDERER"], "gl");
}

} // namespace
