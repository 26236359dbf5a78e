// Which navigations stay in the view, and how often a page may send an address outside it.
#include "app/NavigationPolicy.h"

#include "CapturedLog.h"
#include "app/ExternalLaunchLimiter.h"
#include "log/Log.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A bundle's HTML folder on disk (trust is decided on the files, not the text):
// HTML/{pxroot.html, help.html}, HTML/out.html -> ../other.html, other.html beside HTML.
class Bundle {
public:
    // Builds real files because the rules look at what a path leads to. mkdtemp fills in the name
    // inside the string's own buffer.
    Bundle()
    {
        std::string pattern = (fs::temp_directory_path() / "px-navigation-XXXXXX").native();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        m_root = pattern;
        html = m_root + "/HTML";
        fs::create_directories(html);
        for (const char* file : { "/HTML/pxroot.html", "/HTML/help.html", "/other.html" })
            std::ofstream(m_root + file) << "<p>x";
        // A relative link target counts from the link's own folder, so "../other.html" leads out
        // of HTML to the file beside it.
        fs::create_symlink("../other.html", html + "/out.html");
    }
    ~Bundle()
    {
        // The overload with an error code does not throw on a file system error, which would end
        // the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    std::string url(const std::string& name) const { return "file://" + html + "/" + name; }

    std::string html;

private:
    std::string m_root;
};

TEST(NavigationRules, BundlePagesStayAndLinksElsewhereOpenOutside)
{
    Bundle bundle;
    using enum NavigationDecision;
    struct Case {
        std::string uri;
        NavigationCause cause;
        NavigationDecision decision;
    };
    // The cause matters as well as the address: a web address the user followed opens outside,
    // while one loaded for another cause is allowed here and left to the main frame check. A file
    // address outside the bundle is ignored even after a click, and so is out.html, whose text
    // looks like a bundle page but whose link leads elsewhere.
    const Case cases[] = {
        { bundle.url(""), NavigationCause::Other, Allow },
        { bundle.url("help.html"), NavigationCause::UserAction, Allow },
        { "about:srcdoc", NavigationCause::Other, Allow },
        { "https://example.test/docs", NavigationCause::UserAction, OpenExternally },
        { "http://example.test/", NavigationCause::UserAction, OpenExternally },
        { "mailto:help@example.test", NavigationCause::UserAction, OpenExternally },
        { "file:///etc/passwd", NavigationCause::UserAction, Ignore },
        { bundle.url("out.html"), NavigationCause::UserAction, Ignore },
        { "javascript:alert(1)", NavigationCause::UserAction, Ignore },
        { "data:text/html,<p>x", NavigationCause::UserAction, Ignore },
        // Blank pages are the host's alone: the engine shows them without an answer to check.
        { "about:blank", NavigationCause::Other, Ignore },
        { "about:blank", NavigationCause::UserAction, Ignore },
        { "about:blank#x", NavigationCause::Other, Ignore },
        { "ABOUT:BLANK", NavigationCause::Other, Ignore },
        // A frame's own document loads (it never sees __pdNative); the main frame's answer is checked.
        { "http://127.0.0.1:8080/frame.html", NavigationCause::Other, Allow },
    };
    NavigationRules rules(bundle.html);
    for (auto& test : cases)
        EXPECT_EQ(rules.decideNavigation(test.uri, test.cause), test.decision) << test.uri;
}

// A blank page takes two steps: expectBlankPage announces it, then decideNavigation lets it
// through and uses the announcement up. Only after the second step does mayShowInMainFrame accept
// it.
TEST(NavigationRules, TheHostsBlankPageLoadsOnceWhenAsked)
{
    Bundle bundle;
    NavigationRules rules(bundle.html);
    EXPECT_FALSE(rules.mayShowInMainFrame("about:blank"));
    rules.expectBlankPage();
    EXPECT_FALSE(rules.mayShowInMainFrame("about:blank")) << "not before its navigation was let through";
    EXPECT_EQ(rules.decideNavigation("about:blank", NavigationCause::Other), NavigationDecision::Allow);
    EXPECT_TRUE(rules.mayShowInMainFrame("about:blank"));
    EXPECT_EQ(rules.decideNavigation("about:blank", NavigationCause::UserAction), NavigationDecision::Ignore)
        << "one request lets one load through";
    // Being let through as a navigation is not enough for the main frame: the same address is
    // refused by the check that follows.
    EXPECT_EQ(rules.decideNavigation("https://example.test/", NavigationCause::Other), NavigationDecision::Allow);
    EXPECT_FALSE(rules.mayShowInMainFrame("https://example.test/"));
}

// This check is stricter than decideNavigation, which allows about:srcdoc and the local web
// address for frames. Here both are refused.
TEST(NavigationRules, MainFrameMayShowOnlyTheBundle)
{
    Bundle bundle;
    // A fragment on the bundle folder is accepted, but a name inside the folder is not enough:
    // missing.html has no file and out.html resolves to a file outside.
    const std::pair<std::string, bool> cases[] = {
        { bundle.url("#/chats"), true },
        { bundle.url("pxroot.html"), true },
        { "https://example.test/", false },
        { "http://127.0.0.1:8080/x", false },
        { "file:///etc/passwd", false },
        { bundle.url("out.html"), false },
        { bundle.url("missing.html"), false },
        { "about:blank", false },
        { "about:srcdoc", false },
        { "data:text/html,<p>x", false },
        { "", false },
    };
    NavigationRules rules(bundle.html);
    for (auto& [uri, allowed] : cases)
        EXPECT_EQ(rules.mayShowInMainFrame(uri), allowed) << uri;
}

TEST(NavigationRules, NewWindowsNeverOpenInTheView)
{
    Bundle bundle;
    NavigationRules rules(bundle.html);
    EXPECT_EQ(rules.decideNewWindow("https://example.test/"), NavigationDecision::OpenExternally);
    EXPECT_EQ(rules.decideNewWindow("mailto:help@example.test"), NavigationDecision::OpenExternally);
    // Even a bundle page is ignored when it asks for a new window, although it may be shown in the
    // main frame.
    EXPECT_EQ(rules.decideNewWindow(bundle.url("pxroot.html")), NavigationDecision::Ignore);
    EXPECT_EQ(rules.decideNewWindow("about:blank"), NavigationDecision::Ignore);
}

TEST(LaunchURLFromPage, OnlyWebAndMailAddressesAreOpenedAndOthersAreRefusedWithALogLine)
{
    struct Case {
        const char* url;
        bool opened;
        bool logged;
    };
    // The scheme is compared without regard to case, and the address is passed on as written.
    // Other schemes are refused with a log line, while text that is no address, or empty, is
    // dropped without one.
    const Case cases[] = {
        { "https://example.test/docs?q=1", true, false },
        { "http://example.test/", true, false },
        { "mailto:visitor@example.test", true, false },
        { "HTTPS://EXAMPLE.TEST/", true, false },
        { "file:///etc/passwd", false, true },
        { "javascript:alert(1)", false, true },
        { "data:text/html,<p>x", false, true },
        { "smb://server/share", false, true },
        { "ssh://example.test", false, true },
        { "x-custom-handler:run?now", false, true },
        { "not a url", false, false },
        { "", false, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.url);
        CapturedLog log;
        std::vector<std::string> opened;
        std::string url = test.url;
        launchURLFromPage(&url, [&](const std::string& uri) { opened.push_back(uri); });
        EXPECT_EQ(opened, test.opened ? std::vector<std::string> { url } : std::vector<std::string> {});
        EXPECT_EQ(log.count("launchURL: refused to open " + url), test.logged ? 1u : 0u)
            << testing::PrintToString(log.lines);
    }
    // No address at all needs its own call, because the rows above always pass a pointer to a
    // string.
    std::vector<std::string> opened;
    launchURLFromPage(nullptr, [&](const std::string& uri) { opened.push_back(uri); });
    EXPECT_TRUE(opened.empty());
}

// Notes the address before it answers, so a failed attempt is listed in opened too. The error text
// is set only on failure.
class FakeLauncher final : public ExternalLauncher {
public:
    bool open(const std::string& uri, std::string& error) override
    {
        opened.push_back(uri);
        if (fails)
            error = "no handler";
        return !fails;
    }
    std::vector<std::string> opened;
    bool fails { false };
};

// Time moves only through advance, so the limits on a press and on the rate can be tested to the
// millisecond without waiting.
class FakeClock final : public LaunchClock {
public:
    TimePoint now() const override { return m_now; }
    void advance(std::chrono::milliseconds by) { m_now += by; }

private:
    // Starts an hour after the clock's zero, so a time point left at its default value is not
    // mistaken for the present.
    TimePoint m_now { std::chrono::hours(1) };
};

class ExternalLaunches : public testing::Test {
protected:
    FakeLauncher launcher;
    FakeClock clock;
    // Declared after the launcher and the clock, since members are initialised in that order and
    // the limiter is built from both.
    ExternalLaunchLimiter limiter { launcher, clock };
    CapturedLog log;
};

TEST_F(ExternalLaunches, OnePressLetsOneAddressOutAndOneLineSaysTheRestWereRefused)
{
    limiter.userInput();
    int launched = 0;
    // Adds up the comparisons as 0 or 1. Request 0 uses up the press, so requests 1 to 49 are
    // refused, and the single log line names the first of them, address 1.
    for (int i = 0; i < 50; ++i)
        launched += limiter.requestLaunch("http://127.0.0.1/" + std::to_string(i), LaunchGesture::User)
            == LaunchOutcome::Launched;
    EXPECT_EQ(launched, 1);
    EXPECT_EQ(launcher.opened, std::vector<std::string> { "http://127.0.0.1/0" });
    EXPECT_EQ(log.count("Refused to open"), 1u);
    EXPECT_EQ(log.count("http://127.0.0.1/1 outside the host: no key or button press"), 1u);

    // The next press lets the next one out, and a new run of refusals gets its own line.
    clock.advance(2s);
    limiter.userInput();
    EXPECT_EQ(limiter.requestLaunch("mailto:a@example.test", LaunchGesture::User), LaunchOutcome::Launched);
    EXPECT_EQ(limiter.requestLaunch("mailto:b@example.test", LaunchGesture::User), LaunchOutcome::RefusedWithoutInput);
    EXPECT_EQ(launcher.opened.size(), 2u);
    EXPECT_EQ(log.count("Refused to open"), 2u);
}

TEST_F(ExternalLaunches, NothingLeavesWithoutAFreshPressAndTheEnginesGesture)
{
    struct Case {
        const char* name;
        bool press;
        std::chrono::milliseconds sincePress;
        LaunchGesture gesture;
    };
    // Each row lacks one condition: the press, the engine's gesture, or freshness by a single
    // millisecond.
    const Case cases[] = {
        { "no press at all", false, 0ms, LaunchGesture::User },
        { "a press, but the page acted on its own", true, 0ms, LaunchGesture::None },
        { "a press too long ago", true, ExternalLaunchLimiter::inputLifetime + 1ms, LaunchGesture::User },
    };
    for (auto& test : cases) {
        FakeLauncher caseLauncher;
        // A limiter for each case keeps a press from one row from counting in the next. The clock
        // is shared, which does no harm as only the time since the press matters here.
        ExternalLaunchLimiter caseLimiter(caseLauncher, clock);
        if (test.press)
            caseLimiter.userInput();
        clock.advance(test.sincePress);
        EXPECT_EQ(caseLimiter.requestLaunch("https://example.test/", test.gesture), LaunchOutcome::RefusedWithoutInput)
            << test.name;
        EXPECT_TRUE(caseLauncher.opened.empty()) << test.name;
    }
    limiter.userInput();
    // Exactly the lifetime still counts and one millisecond more does not, as the last row above
    // shows, so the limit is inclusive.
    clock.advance(ExternalLaunchLimiter::inputLifetime);
    EXPECT_EQ(limiter.requestLaunch("https://example.test/", LaunchGesture::User), LaunchOutcome::Launched)
        << "a press is good for its whole lifetime";
}

TEST_F(ExternalLaunches, PressesFasterThanTheRateOpenNoMoreThanItAllows)
{
    // Held-down keys repeat: every repeat is a press, yet only so many launches a second.
    int launched = 0;
    // The presses fall at 0, 50 and so on up to 950 ms, all within one second. At 2 a second, the
    // first two launch and the other 18 are refused under one log line, although each has a fresh
    // press.
    for (int i = 0; i < 20; ++i) {
        limiter.userInput();
        launched += limiter.requestLaunch("https://example.test/", LaunchGesture::User) == LaunchOutcome::Launched;
        clock.advance(50ms);
    }
    EXPECT_EQ(launched, static_cast<int>(ExternalLaunchLimiter::launchesPerWindow));
    EXPECT_EQ(log.count("more than 2 a second"), 1u);

    // After a whole window without launches the earlier ones no longer count against the rate, so
    // a new press works again.
    clock.advance(ExternalLaunchLimiter::rateWindow);
    limiter.userInput();
    EXPECT_EQ(limiter.requestLaunch("https://example.test/", LaunchGesture::User), LaunchOutcome::Launched);
}

TEST_F(ExternalLaunches, AFailedLaunchIsLoggedAndUsesThePress)
{
    launcher.fails = true;
    limiter.userInput();
    EXPECT_EQ(limiter.requestLaunch("https://example.test/", LaunchGesture::User), LaunchOutcome::Failed);
    EXPECT_EQ(log.count("Could not open https://example.test/ in the default application: no handler"), 1u);
    // The second request is refused for want of a press and not reported as Failed, so it never
    // reached the launcher: an attempt costs the press whether or not it succeeds.
    EXPECT_EQ(limiter.requestLaunch("https://example.test/", LaunchGesture::User), LaunchOutcome::RefusedWithoutInput);
}

} // namespace
