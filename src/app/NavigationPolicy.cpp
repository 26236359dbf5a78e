#include "app/NavigationPolicy.h"

#include "wire/TrustedDocument.h"
#include "log/Log.h"
#include "util/GUniquePtr.h"

namespace {

bool isExternalScheme(std::string_view uri)
{
    GUniquePtr<char> scheme(g_uri_parse_scheme(std::string(uri).c_str()));
    if (!scheme)
        return false;
    std::string_view name = scheme.get();
    return name == "http" || name == "https" || name == "mailto";
}

bool isBlank(std::string_view uri)
{
    return uri == "about:blank" || uri == "about:srcdoc";
}

} // namespace

bool mayShowInMainFrame(std::string_view uri, std::string_view htmlFolder)
{
    return isBlank(uri) || isTrustedDocumentURI(uri, htmlFolder);
}

NavigationDecision decideNavigation(std::string_view uri, NavigationCause cause, std::string_view htmlFolder)
{
    if (mayShowInMainFrame(uri, htmlFolder))
        return NavigationDecision::Allow;
    if (cause == NavigationCause::UserAction)
        return isExternalScheme(uri) ? NavigationDecision::OpenExternally : NavigationDecision::Ignore;
    // Frames load their own documents (they never see __pdNative); the main frame is watched.
    return NavigationDecision::Allow;
}

NavigationDecision decideNewWindow(std::string_view uri)
{
    return isExternalScheme(uri) ? NavigationDecision::OpenExternally : NavigationDecision::Ignore;
}

NavigationPolicy::NavigationPolicy(std::string htmlFolder, ReturnToMain returnToMain)
    : m_htmlFolder(std::move(htmlFolder))
    , m_returnToMain(std::move(returnToMain))
{
}

NavigationPolicy::~NavigationPolicy()
{
    if (m_returnSource)
        g_source_remove(m_returnSource);
    if (m_webView) {
        g_signal_handlers_disconnect_by_data(m_webView, this);
        g_object_remove_weak_pointer(G_OBJECT(m_webView), reinterpret_cast<gpointer*>(&m_webView));
    }
}

void NavigationPolicy::attach(WebKitWebView* webView)
{
    m_webView = webView;
    // The view goes with the window, which may be before this policy.
    g_object_add_weak_pointer(G_OBJECT(m_webView), reinterpret_cast<gpointer*>(&m_webView));
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(webView, "notify::uri", G_CALLBACK(onURIChanged), this);
}

void NavigationPolicy::openExternally(const char* uri)
{
    GUniquePtr<GError> error;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &GOutPtr(error)))
        Log::msgFormat("Could not open %@ in the default application: %@", uri, error ? error->message : "unknown error");
}

gboolean NavigationPolicy::onDecidePolicy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) noexcept
{
    try {
        auto* policy = static_cast<NavigationPolicy*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri)
            return FALSE;
        NavigationDecision verdict;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            verdict = decideNewWindow(uri);
        } else {
            auto navigationType = webkit_navigation_action_get_navigation_type(action);
            bool byUser = webkit_navigation_action_is_user_gesture(action)
                || navigationType == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
                || navigationType == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
            verdict = decideNavigation(uri, byUser ? NavigationCause::UserAction : NavigationCause::Other, policy->m_htmlFolder);
        }
        switch (verdict) {
        case NavigationDecision::Allow:
            return FALSE;
        case NavigationDecision::OpenExternally:
            openExternally(uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case NavigationDecision::Ignore:
            Log::msgFormat("Blocked a navigation to %@", uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    } catch (...) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void NavigationPolicy::onURIChanged(WebKitWebView* webView, GParamSpec*, gpointer data) noexcept
{
    try {
        auto* policy = static_cast<NavigationPolicy*>(data);
        const char* uri = webkit_web_view_get_uri(webView);
        if (!uri || !*uri || mayShowInMainFrame(uri, policy->m_htmlFolder) || policy->m_returnSource)
            return;
        Log::msgFormat("The main frame left the bundle's page for %@; returning to the root page", uri);
        // Not from inside the engine's notification.
        policy->m_returnSource = g_idle_add(onReturnToMain, policy);
    } catch (...) {
    }
}

gboolean NavigationPolicy::onReturnToMain(gpointer data) noexcept
{
    auto* policy = static_cast<NavigationPolicy*>(data);
    policy->m_returnSource = 0;
    try {
        if (policy->m_returnToMain)
            policy->m_returnToMain();
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
}
