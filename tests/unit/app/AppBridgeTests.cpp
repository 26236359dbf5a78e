// The app's pure rules around the bridge: which navigations stay in the view, and what the
// launcher badge shows.
#include "app/LauncherBadge.h"
#include "app/NavigationPolicy.h"
#include "util/GRefPtr.h"

#include <gtest/gtest.h>

namespace {

TEST(NavigationPolicy, BundlePagesStayAndLinksElsewhereOpenOutside)
{
    using enum NavigationDecision;
    struct Case {
        const char* uri;
        NavigationCause cause;
        NavigationDecision decision;
    };
    const Case cases[] = {
        { "file:///opt/px/HTML/", NavigationCause::Other, Allow },
        { "file:///opt/px/HTML/help.html", NavigationCause::UserAction, Allow },
        { "about:blank", NavigationCause::Other, Allow },
        { "https://example.test/docs", NavigationCause::UserAction, OpenExternally },
        { "http://example.test/", NavigationCause::UserAction, OpenExternally },
        { "mailto:help@example.test", NavigationCause::UserAction, OpenExternally },
        { "file:///etc/passwd", NavigationCause::UserAction, Ignore },
        { "javascript:alert(1)", NavigationCause::UserAction, Ignore },
        { "data:text/html,<p>x", NavigationCause::UserAction, Ignore },
        // A frame's own document loads (it never sees __pdNative); the main frame is watched.
        { "http://127.0.0.1:8080/frame.html", NavigationCause::Other, Allow },
    };
    for (auto& test : cases)
        EXPECT_EQ(decideNavigation(test.uri, test.cause, "/opt/px/HTML"), test.decision) << test.uri;
}

TEST(NavigationPolicy, NewWindowsNeverOpenInTheView)
{
    // Stricter than the navigation table above: a page of the bundle and about:blank may load in
    // the view, but as new windows both are dropped.
    EXPECT_EQ(decideNewWindow("https://example.test/"), NavigationDecision::OpenExternally);
    EXPECT_EQ(decideNewWindow("file:///opt/px/HTML/pxroot.html"), NavigationDecision::Ignore);
    EXPECT_EQ(decideNewWindow("about:blank"), NavigationDecision::Ignore);
}

TEST(NavigationPolicy, MainFrameMayShowOnlyTheBundleOrABlankPage)
{
    EXPECT_TRUE(mayShowInMainFrame("file:///opt/px/HTML/#/chats", "/opt/px/HTML"));
    EXPECT_TRUE(mayShowInMainFrame("about:blank", "/opt/px/HTML"));
    EXPECT_FALSE(mayShowInMainFrame("https://example.test/", "/opt/px/HTML"));
    // This page shares the parent /opt/px with the bundle but lies outside HTML, so comparing
    // against the parent folder would let it through.
    EXPECT_FALSE(mayShowInMainFrame("file:///opt/px/other.html", "/opt/px/HTML"));
}

TEST(LauncherBadge, LabelsBecomeCountsAndTitles)
{
    struct Case {
        const char* label; // nullptr: none
        bool countVisible;
        int64_t count;
        const char* title;
    };
    // The whole label must be a number to count: "3 new" starts with a digit, yet its count stays
    // hidden at 0 and the text goes only into the title. "0" is a number, so it shows.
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
        // Null is passed on as a null pointer, since a std::string cannot be built from it; this
        // keeps the "" and nullptr rows apart.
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
    // "&s" borrows the string from parameters, so uri is valid only while that lives; "@a{sv}"
    // returns a new reference, which adoptGRef takes over.
    g_variant_get(parameters.get(), "(&s@a{sv})", &uri, &properties);
    GRefPtr<GVariant> propertiesRef = adoptGRef(properties);
    EXPECT_STREQ(uri, "application://com.plivox.desktop.desktop");
    int64_t count = 0;
    gboolean visible = FALSE;
    // The lookup fails unless the stored type matches, so a 32-bit count of 7 would fail here.
    EXPECT_TRUE(g_variant_lookup(properties, "count", "x", &count));
    EXPECT_TRUE(g_variant_lookup(properties, "count-visible", "b", &visible));
    EXPECT_EQ(count, 7);
    EXPECT_TRUE(visible);
}

} // namespace
