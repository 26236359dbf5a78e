/*
 * Decides what the web view may load, and hands web and mail addresses to the desktop.
 * NavigationRules holds the pure decisions and the state of the one expected blank page;
 * NavigationPolicy connects them to WebKit's signals. A navigation is judged when requested, again
 * when the main frame's response arrives, and once more when a page commits or its address
 * changes. If that last check fails, an idle callback returns to the root page. Presses on the
 * view are reported to the same limiter that receives the launch requests.
 */
#include "app/NavigationPolicy.h"

#include "log/Log.h"
#include "util/Boundary.h"
#include "util/GUniquePtr.h"
#include "wire/TrustedDocument.h"

namespace {

constexpr std::string_view s_blankPage = "about:blank";
constexpr std::string_view s_sourceDocument = "about:srcdoc";

// The address's scheme in lower case, empty when it has none.
std::string schemeOf(std::string_view uri)
{
    // The view may not end in a null character, so it is copied for the C call.
    GUniquePtr<char> scheme(g_uri_parse_scheme(std::string(uri).c_str()));
    if (!scheme)
        return {};
    GUniquePtr<char> lower(g_ascii_strdown(scheme.get(), -1));
    return lower.get();
}

bool isExternalScheme(std::string_view uri)
{
    std::string scheme = schemeOf(uri);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

} // namespace

void launchURLFromPage(const std::string* url, const std::function<void(const std::string& uri)>& open)
{
    // No address or a malformed one ends here without a log line; a well-formed address with
    // another scheme is logged below.
    if (!url || !g_uri_is_valid(url->c_str(), G_URI_FLAGS_NONE, nullptr))
        return;
    if (!isExternalScheme(*url)) {
        Log::msgFormat("launchURL: refused to open %@: only web and mail addresses are opened", *url);
        return;
    }
    open(*url);
}

NavigationRules::NavigationRules(std::string htmlFolder)
    : m_htmlFolder(std::move(htmlFolder))
{
}

// Must come before the host's blank load starts, or decideNavigation() ignores that load.
void NavigationRules::expectBlankPage()
{
    m_blankPage = BlankPage::Expected;
}

// The order matters: bundle documents and srcdoc frames pass whatever the cause, then the expected
// blank page, and only then does the cause count.
NavigationDecision NavigationRules::decideNavigation(std::string_view uri, NavigationCause cause)
{
    if (isTrustedDocumentURI(uri, m_htmlFolder) || uri == s_sourceDocument)
        return NavigationDecision::Allow;
    if (uri == s_blankPage && m_blankPage == BlankPage::Expected) {
        // Uses up the permission: the first about:blank after expectBlankPage() is allowed, a
        // second one falls through and is ignored for either cause. Loaded also lets
        // mayShowInMainFrame() accept the page.
        m_blankPage = BlankPage::Loaded;
        return NavigationDecision::Allow;
    }
    if (cause == NavigationCause::UserAction)
        return isExternalScheme(uri) ? NavigationDecision::OpenExternally : NavigationDecision::Ignore;
    // The engine shows about: pages without an answer to check, so the main frame would keep one.
    if (schemeOf(uri) == "about")
        return NavigationDecision::Ignore;
    // Most likely a frame loading its own document (it never sees __pdNative); if it is the main
    // frame, its answer is refused in mayShowInMainFrame().
    return NavigationDecision::Allow;
}

NavigationDecision NavigationRules::decideNewWindow(std::string_view uri) const
{
    // The answer is never Allow, so a request for a new window is at best sent to the desktop.
    return isExternalScheme(uri) ? NavigationDecision::OpenExternally : NavigationDecision::Ignore;
}

bool NavigationRules::mayShowInMainFrame(std::string_view uri) const
{
    // Once the host's own blank page was let through it may stay; no other one gets that far.
    return isTrustedDocumentURI(uri, m_htmlFolder) || (uri == s_blankPage && m_blankPage == BlankPage::Loaded);
}

NavigationPolicy::NavigationPolicy(std::string htmlFolder, ReturnToMain returnToMain)
    : m_rules(std::move(htmlFolder))
    , m_returnToMain(std::move(returnToMain))
{
}

NavigationPolicy::~NavigationPolicy()
{
    // A queued return holds a bare pointer to this policy, so it must not fire after this point.
    if (m_returnSource)
        g_source_remove(m_returnSource);
    if (m_webView) {
        g_signal_handlers_disconnect_by_data(m_webView, this);
        // The view owns the controller since attach(), so m_inputWatch is valid only while the
        // view lives. Its handler is disconnected first, because removing the controller drops the
        // view's reference.
        if (m_inputWatch) {
            g_signal_handlers_disconnect_by_data(m_inputWatch, this);
            gtk_widget_remove_controller(GTK_WIDGET(m_webView), m_inputWatch);
        }
        g_object_remove_weak_pointer(G_OBJECT(m_webView), reinterpret_cast<gpointer*>(&m_webView));
    }
}

// Call it once for a policy: the destructor cleans up after a single view and controller. The
// handlers get a bare pointer to this policy, which is why the destructor disconnects them.
void NavigationPolicy::attach(WebKitWebView* webView)
{
    m_webView = webView;
    // The view goes with the window, which may be before this policy.
    g_object_add_weak_pointer(G_OBJECT(m_webView), reinterpret_cast<gpointer*>(&m_webView));
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(webView, "notify::uri", G_CALLBACK(onURIChanged), this);

    // Capture phase: every press on the view is seen here first, whatever the page does with it.
    m_inputWatch = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(m_inputWatch, GTK_PHASE_CAPTURE);
    g_signal_connect(m_inputWatch, "event", G_CALLBACK(onInputEvent), this);
    gtk_widget_add_controller(GTK_WIDGET(webView), m_inputWatch);
}

gboolean NavigationPolicy::onInputEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) noexcept
{
    atBoundary("Watching presses on the view", [&] {
        auto type = gdk_event_get_event_type(event);
        if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN)
            static_cast<NavigationPolicy*>(data)->m_launchLimiter.userInput();
    });
    // The page gets every press as before.
    return FALSE;
}

gboolean NavigationPolicy::onDecidePolicy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) noexcept
{
    // Default leaves the decision to WebKit, Decided means a method below has already refused it,
    // and Failed is the value used when the check itself broke off.
    enum class Outcome { Default, Decided, Failed };
    auto outcome = atBoundary(
        "Deciding a navigation",
        [&] {
            auto* policy = static_cast<NavigationPolicy*>(data);
            bool decided = false;
            switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
                decided = policy->decideNavigationAction(WEBKIT_NAVIGATION_POLICY_DECISION(decision), type);
                break;
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
                decided = policy->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
                break;
            }
            return decided ? Outcome::Decided : Outcome::Default;
        },
        Outcome::Failed);
    if (outcome == Outcome::Default)
        return FALSE;
    // Nothing that failed halfway through its check gets through.
    if (outcome == Outcome::Failed)
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Returns true when the navigation was refused here, false to let WebKit go on. A clicked mailto:
// link becomes a UserAction, the verdict is OpenExternally, the limiter gets the address, and the
// view itself stays where it is.
bool NavigationPolicy::decideNavigationAction(WebKitNavigationPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri)
        return false;
    bool gesture = webkit_navigation_action_is_user_gesture(action);
    auto navigationType = webkit_navigation_action_get_navigation_type(action);

    NavigationDecision verdict;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        verdict = m_rules.decideNewWindow(uri);
    } else {
        // A link click or form submission counts as the user's even without a gesture, so it is
        // never taken for a frame's own load. The limiter below is told of the gesture alone.
        bool byUser = gesture || navigationType == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
            || navigationType == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
        verdict = m_rules.decideNavigation(uri, byUser ? NavigationCause::UserAction : NavigationCause::Other);
    }
    switch (verdict) {
    case NavigationDecision::Allow:
        return false;
    case NavigationDecision::OpenExternally:
        m_launchLimiter.requestLaunch(uri, gesture ? LaunchGesture::User : LaunchGesture::None);
        break;
    case NavigationDecision::Ignore:
        Log::msgFormat("Blocked a navigation to %@", uri);
        break;
    }
    // Reached for both OpenExternally and Ignore: in neither case may the view load the address.
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

bool NavigationPolicy::decideResponse(WebKitResponsePolicyDecision* decision)
{
    bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
    // Only the main frame's document is checked; frames and other resources keep the default. A
    // main document without an address is refused.
    if (!mainFrame || (uri && m_rules.mayShowInMainFrame(uri)))
        return false;
    Log::msgFormat(
        "Refused to show %@ in the main frame: it shows only the bundle's pages", uri ? uri : "(no address)");
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

void NavigationPolicy::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data) noexcept
{
    atBoundary("Checking a committed page", [&] {
        // From the commit on, the view's address is that of the document shown, no longer just the
        // one requested.
        if (event == WEBKIT_LOAD_COMMITTED)
            static_cast<NavigationPolicy*>(data)->checkShownDocument(webkit_web_view_get_uri(webView));
    });
}

void NavigationPolicy::onURIChanged(WebKitWebView* webView, GParamSpec*, gpointer data) noexcept
{
    atBoundary("Checking the page's address", [&] {
        // While a load is under way the address may be the one asked for, not yet shown; the
        // commit is checked in onLoadChanged().
        if (!webkit_web_view_is_loading(webView))
            static_cast<NavigationPolicy*>(data)->checkShownDocument(webkit_web_view_get_uri(webView));
    });
}

// An empty address is passed over, and a non-zero m_returnSource means a return is already queued,
// so repeated notifications queue just one.
void NavigationPolicy::checkShownDocument(const char* uri)
{
    // The decisions above keep everything else out; this only says loudly if one did not.
    if (!uri || !*uri || m_rules.mayShowInMainFrame(uri) || m_returnSource)
        return;
    Log::msgFormat("The main frame left the bundle's page for %@; returning to the root page", uri);
    // Not from inside the engine's notification.
    m_returnSource = g_idle_add(onReturnToMain, this);
}

gboolean NavigationPolicy::onReturnToMain(gpointer data) noexcept
{
    auto* policy = static_cast<NavigationPolicy*>(data);
    // Cleared before the callback runs: the source ends with this call, so the destructor must not
    // remove it, and a new bad address must be able to queue another return.
    policy->m_returnSource = 0;
    atBoundary("Returning to the root page", [&] {
        if (policy->m_returnToMain)
            policy->m_returnToMain();
    });
    return G_SOURCE_REMOVE;
}
