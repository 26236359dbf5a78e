#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <webkit/webkit.h>

// Keeps the web view on the bundle's page. Documents from the bundle's HTML folder load in the
// view; a link or form that leads anywhere else opens in the user's browser (web and mail
// addresses) or nowhere; a main frame that still ends up elsewhere is sent back to the root page.
enum class NavigationDecision { Allow, OpenExternally, Ignore };

enum class NavigationCause { Other, UserAction };

NavigationDecision decideNavigation(std::string_view uri, NavigationCause, std::string_view htmlFolder);
NavigationDecision decideNewWindow(std::string_view uri);
// Whether the main frame may show this address (the bundle's pages and the blank page).
bool mayShowInMainFrame(std::string_view uri, std::string_view htmlFolder);

class NavigationPolicy {
public:
    using ReturnToMain = std::function<void()>;

    NavigationPolicy(std::string htmlFolder, ReturnToMain);
    ~NavigationPolicy();

    void attach(WebKitWebView*);

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer) noexcept;
    static void onURIChanged(WebKitWebView*, GParamSpec*, gpointer) noexcept;
    static gboolean onReturnToMain(gpointer) noexcept;
    static void openExternally(const char* uri);

    std::string m_htmlFolder;
    ReturnToMain m_returnToMain;
    WebKitWebView* m_webView { nullptr };
    guint m_returnSource { 0 };
};
