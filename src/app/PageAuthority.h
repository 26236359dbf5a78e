#pragma once

#include "util/GRefPtr.h"

#include <string>
#include <webkit/webkit.h>

class HostBridge;

// Tells the bridge which web process shows the view's page. The page agent sends its claim
// to the view through WebKit, a channel that only the process hosting the view's page can
// use; when the view shows a trusted document, the bridge gives that process's connection the
// page's authority. Made after the view exists and the bridge has started; gone before either.
class PageAuthority {
public:
    PageAuthority(WebKitWebView*, HostBridge&, std::string htmlFolder);
    ~PageAuthority();

    PageAuthority(const PageAuthority&) = delete;
    PageAuthority& operator=(const PageAuthority&) = delete;

private:
    static gboolean onUserMessageReceived(WebKitWebView*, WebKitUserMessage*, gpointer) noexcept;
    bool userMessageReceived(WebKitUserMessage*);

    GRefPtr<WebKitWebView> m_webView;
    HostBridge& m_bridge;
    std::string m_htmlFolder;
    gulong m_handler { 0 };
};
