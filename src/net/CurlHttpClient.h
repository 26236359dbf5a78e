#pragma once

#include "net/CurlHandles.h"
#include "net/HttpClient.h"
#include "util/GRefPtr.h"

#include <curl/curl.h>
#include <glib.h>
#include <memory>
#include <unordered_map>

// An HTTP client on libcurl's multi interface, driven by one GLib source on the main context:
// no thread of its own, and every completion runs on the thread that runs that context. Any
// number of requests run at once over the client's own connection pool.
class CurlHttpClient final : public HttpClient, public std::enable_shared_from_this<CurlHttpClient> {
public:
    // Completions run where `context` is iterated; null means the default (main) context.
    static std::shared_ptr<CurlHttpClient> create(GMainContext* context = nullptr);
    ~CurlHttpClient() override;

    // May be called from any thread; the request starts on the context's thread.
    void send(HttpRequest, Completion) override;

    size_t transfersInFlight() const { return m_transfers.size(); }
    // The memory the requests in flight hold for their answers' bodies.
    size_t bufferedBytes() const;

private:
    struct Transfer;
    struct Source;

    explicit CurlHttpClient(GMainContext*);
    void start(std::unique_ptr<Transfer>);
    void dispatch();
    void finishTransfers();
    void setSocket(curl_socket_t, int what);
    void setTimer(long milliseconds);

    static int socketCallback(CURL*, curl_socket_t, int what, void* client, void* socketData) noexcept;
    static int timerCallback(CURLM*, long milliseconds, void* client) noexcept;
    static gboolean sourceDispatch(GSource*, GSourceFunc, gpointer) noexcept;

    GRefPtr<GMainContext> m_context;
    CurlMultiPtr m_multi;
    GRefPtr<GSource> m_source;
    std::unordered_map<curl_socket_t, gpointer> m_socketTags;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> m_transfers;
};
