// The app's pure rules around the bridge: what the launcher badge shows (navigation rules are
// in NavigationPolicyTests.cpp).
#include "app/LauncherBadge.h"
#include "util/GRefPtr.h"

#include <gtest/gtest.h>

namespace {

TEST(LauncherBadge, LabelsBecomeCountsAndTitles)
{
    struct Case {
        const char* label; // nullptr: none
        bool countVisible;
        int64_t count;
        const char* title;
    };
    // A label is a count only if the whole text is a number: "3 new" reaches the title but shows
    // no count. "0" is still a visible count, while an empty label and no label both leave the
    // bare title.
    const Case cases[] = {
        { "3", true, 3, "Plivox Desktop (3)" },
        { "0", true, 0, "Plivox Desktop (0)" },
        { "12", true, 12, "Plivox Desktop (12)" },
        { "new", false, 0, "Plivox Desktop (new)" },
        { "3 new", false, 0, "Plivox Desktop (3 new)" },
        { "", false, 0, "Plivox Desktop" },
        { nullptr, false, 0, "Plivox Desktop" },
    };
    for (auto& test : cases) {
        std::string label = test.label ? test.label : "";
        // The pointer is what tells no label from an empty one; the local string alone would make
        // both rows the same.
        auto state = badgeStateForLabel(test.label ? &label : nullptr);
        EXPECT_EQ(state.countVisible, test.countVisible) << label;
        EXPECT_EQ(state.count, test.count) << label;
        EXPECT_EQ(windowTitleWithBadge("Plivox Desktop", state), test.title) << label;
    }
}

TEST(LauncherBadge, UpdateCarriesTheApplicationAndAnInt64Count)
{
    LauncherBadge badge("com.plivox.desktop.desktop");
    std::string label = "7";
    GRefPtr<GVariant> parameters(badge.updateParameters(badgeStateForLabel(&label)));
    ASSERT_STREQ(g_variant_get_type_string(parameters.get()), "(sa{sv})");
    const char* uri = nullptr;
    GVariant* properties = nullptr;
    // "&s" lends the string, so uri is valid only while parameters lives. "@a{sv}" hands over a
    // new reference, which adoptGRef takes on without adding another.
    g_variant_get(parameters.get(), "(&s@a{sv})", &uri, &properties);
    GRefPtr<GVariant> propertiesRef = adoptGRef(properties);
    EXPECT_STREQ(uri, "application://com.plivox.desktop.desktop");
    // The lookup writes through these pointers by format: "x" needs a 64-bit integer and "b" a
    // gboolean, which is wider than bool.
    int64_t count = 0;
    gboolean visible = FALSE;
    EXPECT_TRUE(g_variant_lookup(properties, "count", "x", &count));
    EXPECT_TRUE(g_variant_lookup(properties, "count-visible", "b", &visible));
    EXPECT_EQ(count, 7);
    EXPECT_TRUE(visible);
}

} // namespace
