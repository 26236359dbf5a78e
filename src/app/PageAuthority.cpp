#include "app/PageAuthority.h"

#include "bridge/HostBridge.h"
#include "log/Log.h"
#include "util/Boundary.h"
#include "wire/TrustedDocument.h"
#include "wire/WireProtocol.h"

PageAuthority::PageAuthority(WebKitWebView* webView, HostBridge& bridge, std::string htmlFolder)
    : m_webView(webView)
    , m_bridge(bridge)
    , m_htmlFolder(std::move(htmlFolder))
{
    m_handler = g_signal_connect(m_webView.get(), "user-message-received", G_CALLBACK(onUserMessageReceived), this);
}

PageAuthority::~PageAuthority()
{
    if (m_handler)
        g_signal_handler_disconnect(m_webView.get(), m_handler);
}

gboolean PageAuthority::onUserMessageReceived(WebKitWebView*, WebKitUserMessage* message, gpointer data) noexcept
{
    // A message of ours counts as handled even when handling it failed.
    return atBoundary(
        "A message from the page",
        [&]() -> gboolean { return static_cast<PageAuthority*>(data)->userMessageReceived(message); }, TRUE);
}

bool PageAuthority::userMessageReceived(WebKitUserMessage* message)
{
    std::string name = webkit_user_message_get_name(message);
    if (name != WireProtocol::pageClaimMessageName())
        return false;
    auto claim = WireProtocol::claimFromPageMessage(name, webkit_user_message_get_parameters(message));
    if (!claim) {
        Log::msg("Bridge: ignored a malformed page claim");
        return true;
    }
    // The claim is sent from a trusted main frame; the view's own address says whether that
    // is still what it shows.
    const char* uri = webkit_web_view_get_uri(m_webView.get());
    if (!uri || !isTrustedDocumentURI(uri, m_htmlFolder)) {
        Log::msgFormat("Bridge: ignored a page claim while the view shows %@", std::string(uri ? uri : "nothing"));
        return true;
    }
    m_bridge.pageClaimed(*claim);
    return true;
}
