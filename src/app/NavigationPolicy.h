#pragma once

#include "app/ExternalLaunchLimiter.h"

#include <functional>
#include <string>
#include <string_view>
#include <webkit/webkit.h>

// Keeps the web view on the bundle's page. The main frame shows only documents from the
// bundle's HTML folder and a blank page the host itself asked for; a link or form that leads
// anywhere else opens in the user's browser (web and mail addresses) or nowhere, and a page
// elsewhere that a script sends the main frame to is refused before it commits.
enum class NavigationDecision { Allow, OpenExternally, Ignore };

enum class NavigationCause { Other, UserAction };

// The rules alone, without the engine. The engine's navigation request does not say which
// frame it is for, so a navigation that no user asked for is allowed (a frame loading its own
// document) and the main frame's answer is checked when it arrives: mayShowInMainFrame().
class NavigationRules {
public:
    explicit NavigationRules(std::string htmlFolder);

    // The host is about to load a page of its own with no address (about:blank); that one load
    // is let through.
    void expectBlankPage();

    NavigationDecision decideNavigation(std::string_view uri, NavigationCause);
    NavigationDecision decideNewWindow(std::string_view uri) const;
    // Whether the main frame may commit (or keep) this document.
    bool mayShowInMainFrame(std::string_view uri) const;

private:
    enum class BlankPage { NotAsked, Expected, Loaded };

    std::string m_htmlFolder;
    BlankPage m_blankPage { BlankPage::NotAsked };
};

// The page's launchURL: a web or mail address goes to the desktop's handler, as a clicked link
// does; any other address is refused with a log line; a text that is no address opens nothing.
void launchURLFromPage(const std::string* url, const std::function<void(const std::string& uri)>& open);

class NavigationPolicy {
public:
    using ReturnToMain = std::function<void()>;

    NavigationPolicy(std::string htmlFolder, ReturnToMain);
    ~NavigationPolicy();

    void attach(WebKitWebView*);
    void expectBlankPage() { m_rules.expectBlankPage(); }

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer) noexcept;
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer) noexcept;
    static void onURIChanged(WebKitWebView*, GParamSpec*, gpointer) noexcept;
    static gboolean onInputEvent(GtkEventControllerLegacy*, GdkEvent*, gpointer) noexcept;
    static gboolean onReturnToMain(gpointer) noexcept;

    bool decideNavigationAction(WebKitNavigationPolicyDecision*, WebKitPolicyDecisionType);
    bool decideResponse(WebKitResponsePolicyDecision*);
    void checkShownDocument(const char* uri);

    NavigationRules m_rules;
    ReturnToMain m_returnToMain;
    DesktopLauncher m_launcher;
    SteadyLaunchClock m_clock;
    ExternalLaunchLimiter m_launchLimiter { m_launcher, m_clock };
    WebKitWebView* m_webView { nullptr };
    GtkEventController* m_inputWatch { nullptr };
    guint m_returnSource { 0 };
};
