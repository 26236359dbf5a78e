#include "net/CurlHttpClient.h"

#include "log/Log.h"
#include "net/CurlTrustStore.h"
#include "util/Boundary.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace {

// Give up on a connection that cannot be made, or one that stays silent, after a minute,
// rather than leaving the page waiting for ever.
constexpr long s_connectTimeoutSeconds = 60;
constexpr long s_idleTimeoutSeconds = 60;
constexpr long s_maximumRedirects = 10;

void initializeCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Cookies the servers set are kept for the whole process and shared by every client, the way
// a browser keeps one cookie store.
class CookieShare {
public:
    static CURLSH* handle()
    {
        static CookieShare* s_share = new CookieShare;
        return s_share->m_share;
    }

private:
    CookieShare()
        : m_share(curl_share_init())
    {
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    static void lock(CURL*, curl_lock_data, curl_lock_access, void* share) noexcept
    {
        static_cast<CookieShare*>(share)->m_mutex.lock();
    }
    static void unlock(CURL*, curl_lock_data, void* share) noexcept
    {
        static_cast<CookieShare*>(share)->m_mutex.unlock();
    }

    CURLSH* m_share;
    std::recursive_mutex m_mutex;
};

} // namespace

struct CurlHttpClient::Source {
    GSource base;
    CurlHttpClient* client;
};

struct CurlHttpClient::Transfer {
    Transfer(HttpRequest request, Completion completion)
        : request(std::move(request))
        , completion(std::move(completion))
    {
    }
    // A text for the completion when the request cannot even be set up.
    std::optional<std::string> configure();
    void finish(CURLcode);
    // Hands the response to the completion; a failure inside it is logged, never thrown on.
    void deliver() noexcept;

    static size_t write(char* data, size_t size, size_t count, void* transfer) noexcept;
    static size_t readFile(char* buffer, size_t size, size_t count, void* transfer) noexcept;
    static int seekFile(void* transfer, curl_off_t offset, int origin) noexcept;

    HttpRequest request;
    Completion completion;
    HttpResponse response;
    // The form is freed after the request that refers to it.
    CurlMimePtr mime;
    CurlEasyPtr easy;
    uint64_t fileOffset { 0 };
    std::array<char, CURL_ERROR_SIZE> errorBuffer {};
    // When the request was handed to libcurl (monotonic microseconds), to tell its own time
    // limit from the other time-outs.
    gint64 startTime { 0 };
    // The answer passed its size limit and was cut off.
    bool answerTooLarge { false };
};

std::optional<std::string> CurlHttpClient::Transfer::configure()
{
    easy.reset(curl_easy_init());
    if (!easy)
        return "The HTTP client could not create a request.";

    curl_easy_setopt(easy.get(), CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errorBuffer.data());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_URL, request.url.c_str());
    // The page names the server; it must not be able to reach files or other protocols.
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, s_maximumRedirects);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, s_connectTimeoutSeconds);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, s_idleTimeoutSeconds);
    // A server that keeps sending a little never meets the low-speed limit; this ends it too.
    if (request.limits.timeLimit.count() > 0)
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.timeLimit.count()));
    curl_easy_setopt(easy.get(), CURLOPT_SHARE, CookieShare::handle());
    curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, this);
    CurlTrustStore::apply(easy.get());

    if (request.bodyKind == HttpRequest::BodyKind::URLEncodedForm) {
        curl_easy_setopt(
            easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.urlEncodedBody.size()));
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, request.urlEncodedBody.c_str());
        return std::nullopt;
    }

    mime.reset(curl_mime_init(easy.get()));
    if (!mime)
        return "The HTTP client could not create a request.";
    for (const FormField& field : request.fields) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, field.name.c_str());
        const std::string& value = field.value ? *field.value : std::string();
        curl_mime_data(part, value.data(), value.size());
    }
    if (request.file && request.file->file) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, request.file->fieldName.c_str());
        curl_mime_filename(part, request.file->fileName.c_str());
        curl_mime_type(part, request.file->contentType.c_str());
        curl_mime_data_cb(part, static_cast<curl_off_t>(request.file->file->size()), readFile, seekFile, nullptr, this);
    }
    curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, mime.get());
    return std::nullopt;
}

void CurlHttpClient::Transfer::finish(CURLcode result)
{
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = status;
    // libcurl counts its time in whole milliseconds, from a moment a little after startTime.
    auto elapsed = std::chrono::microseconds(g_get_monotonic_time() - startTime) + std::chrono::milliseconds(10);
    auto timeLimit = request.limits.timeLimit;
    if (answerTooLarge)
        response.transportError = RequestLimits::answerSizeLimitText;
    else if (result == CURLE_OPERATION_TIMEDOUT && timeLimit.count() > 0 && elapsed >= timeLimit)
        response.transportError = RequestLimits::timeLimitText;
    else if (result != CURLE_OK)
        response.transportError = errorBuffer[0] ? std::string(errorBuffer.data()) : curl_easy_strerror(result);
    if (!response.succeeded())
        response.body.clear();
}

void CurlHttpClient::Transfer::deliver() noexcept
{
    atBoundary("An HTTP completion", [&] { completion(std::move(response)); });
}

size_t CurlHttpClient::Transfer::write(char* data, size_t size, size_t count, void* userData) noexcept
{
    auto* transfer = static_cast<Transfer*>(userData);
    size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // A refused response's body is not read.
    if (status < 200 || status > 299)
        return length;
    HttpResponse& response = transfer->response;
    // Stop as soon as the answer is known to pass its limit, whether announced or received:
    // the memory an answer takes stays bounded, and an endless one ends.
    uint64_t sizeLimit = transfer->request.limits.answerSizeLimit;
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if ((announced > 0 && static_cast<uint64_t>(announced) > sizeLimit) || length > sizeLimit - response.bodyLength) {
        transfer->answerTooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    response.bodyLength += length;
    size_t keepLimit = std::min<uint64_t>(transfer->request.responseBodyLimit, sizeLimit);
    size_t kept = std::min(keepLimit - std::min(keepLimit, response.body.size()), length);
    // Without memory for the answer the transfer ends with a write error.
    bool stored = atBoundary(
        "Keeping an HTTP answer",
        [&] {
            // Grown by doubling as usual, but never past what may be kept.
            size_t needed = response.body.size() + kept;
            if (needed > response.body.capacity())
                response.body.reserve(std::min(std::max(needed, 2 * response.body.capacity()), keepLimit));
            response.body.insert(response.body.end(), data, data + kept);
            return true;
        },
        false);
    return stored ? length : CURL_WRITEFUNC_ERROR;
}

size_t CurlHttpClient::Transfer::readFile(char* buffer, size_t size, size_t count, void* userData) noexcept
{
    auto* transfer = static_cast<Transfer*>(userData);
    const UploadFile& file = *transfer->request.file->file;
    size_t wanted = size * count;
    if (transfer->fileOffset >= file.size())
        return 0;
    ssize_t got = file.read(transfer->fileOffset, buffer, wanted);
    // A file that shrank since its size was taken cannot fill the announced length.
    if (got <= 0)
        return CURL_READFUNC_ABORT;
    transfer->fileOffset += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
}

int CurlHttpClient::Transfer::seekFile(void* userData, curl_off_t offset, int origin) noexcept
{
    auto* transfer = static_cast<Transfer*>(userData);
    if (origin != SEEK_SET || offset < 0)
        return CURL_SEEKFUNC_CANTSEEK;
    transfer->fileOffset = static_cast<uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

std::shared_ptr<CurlHttpClient> CurlHttpClient::create(GMainContext* context)
{
    return std::shared_ptr<CurlHttpClient>(new CurlHttpClient(context ? context : g_main_context_default()));
}

CurlHttpClient::CurlHttpClient(GMainContext* context)
    : m_context(context)
{
    initializeCurl();
    m_multi.reset(curl_multi_init());
    curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETFUNCTION, socketCallback);
    curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERFUNCTION, timerCallback);
    curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERDATA, this);

    static GSourceFuncs s_sourceFuncs = { nullptr, nullptr, sourceDispatch, nullptr, nullptr, nullptr };
    m_source = adoptGRef(g_source_new(&s_sourceFuncs, sizeof(Source)));
    reinterpret_cast<Source*>(m_source.get())->client = this;
    g_source_set_name(m_source.get(), "[plivox] HTTP client");
    g_source_attach(m_source.get(), m_context.get());
}

CurlHttpClient::~CurlHttpClient()
{
    // Requests still running are dropped with the client; curl may call back while they go.
    for (auto& entry : m_transfers)
        curl_multi_remove_handle(m_multi.get(), entry.first);
    m_transfers.clear();
    m_multi.reset();
    g_source_destroy(m_source.get());
}

size_t CurlHttpClient::bufferedBytes() const
{
    size_t total = 0;
    for (const auto& entry : m_transfers)
        total += entry.second->response.body.capacity();
    return total;
}

void CurlHttpClient::send(HttpRequest request, Completion completion)
{
    struct Pending {
        std::weak_ptr<CurlHttpClient> client;
        std::unique_ptr<Transfer> transfer;
    };
    auto* pending
        = new Pending { weak_from_this(), std::make_unique<Transfer>(std::move(request), std::move(completion)) };
    // Runs at once when the caller is on the context's thread.
    g_main_context_invoke_full(
        m_context.get(), G_PRIORITY_DEFAULT,
        [](gpointer data) noexcept -> gboolean {
            atBoundary("Starting an HTTP request", [&] {
                auto* pending = static_cast<Pending*>(data);
                if (auto client = pending->client.lock())
                    client->start(std::move(pending->transfer));
            });
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) noexcept { delete static_cast<Pending*>(data); });
}

void CurlHttpClient::start(std::unique_ptr<Transfer> transfer)
{
    std::optional<std::string> failure = transfer->configure();
    if (!failure) {
        CURL* easy = transfer->easy.get();
        transfer->startTime = g_get_monotonic_time();
        m_transfers.emplace(easy, std::move(transfer));
        CURLMcode code = curl_multi_add_handle(m_multi.get(), easy);
        if (code == CURLM_OK)
            return;
        transfer = std::move(m_transfers.extract(easy).mapped());
        failure = curl_multi_strerror(code);
    }

    // Still report it later, on the context, like any other completion.
    transfer->response.transportError = std::move(failure);
    auto* orphan = transfer.release();
    GRefPtr<GSource> idle = adoptGRef(g_idle_source_new());
    g_source_set_callback(
        idle.get(),
        [](gpointer data) noexcept -> gboolean {
            static_cast<Transfer*>(data)->deliver();
            return G_SOURCE_REMOVE;
        },
        orphan, [](gpointer data) noexcept { delete static_cast<Transfer*>(data); });
    g_source_attach(idle.get(), m_context.get());
}

gboolean CurlHttpClient::sourceDispatch(GSource* source, GSourceFunc, gpointer) noexcept
{
    return atBoundary(
        "The HTTP client",
        [&] {
            reinterpret_cast<Source*>(source)->client->dispatch();
            return G_SOURCE_CONTINUE;
        },
        G_SOURCE_CONTINUE);
}

void CurlHttpClient::dispatch()
{
    // A completion may drop the last other reference to this client (an upload's own client).
    auto protect = shared_from_this();

    std::vector<std::pair<curl_socket_t, int>> ready;
    for (const auto& [socket, tag] : m_socketTags) {
        GIOCondition events = g_source_query_unix_fd(m_source.get(), tag);
        int mask = 0;
        if (events & (G_IO_IN | G_IO_HUP | G_IO_ERR))
            mask |= CURL_CSELECT_IN;
        if (events & G_IO_OUT)
            mask |= CURL_CSELECT_OUT;
        if (mask)
            ready.emplace_back(socket, mask);
    }
    int running = 0;
    for (auto [socket, mask] : ready)
        curl_multi_socket_action(m_multi.get(), socket, mask, &running);

    gint64 readyTime = g_source_get_ready_time(m_source.get());
    if (readyTime >= 0 && readyTime <= g_source_get_time(m_source.get())) {
        g_source_set_ready_time(m_source.get(), -1);
        curl_multi_socket_action(m_multi.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    }
    finishTransfers();
}

void CurlHttpClient::finishTransfers()
{
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        auto node = m_transfers.extract(easy);
        curl_multi_remove_handle(m_multi.get(), easy);
        if (node.empty())
            continue;
        std::unique_ptr<Transfer> transfer = std::move(node.mapped());
        transfer->finish(result);
        transfer->deliver();
    }
}

int CurlHttpClient::socketCallback(CURL*, curl_socket_t socket, int what, void* client, void*) noexcept
{
    // Failing here tells libcurl to fail the transfers on that socket.
    return atBoundary(
        "Watching an HTTP socket",
        [&] {
            static_cast<CurlHttpClient*>(client)->setSocket(socket, what);
            return 0;
        },
        -1);
}

int CurlHttpClient::timerCallback(CURLM*, long milliseconds, void* client) noexcept
{
    return atBoundary(
        "Timing the HTTP client",
        [&] {
            static_cast<CurlHttpClient*>(client)->setTimer(milliseconds);
            return 0;
        },
        -1);
}

void CurlHttpClient::setSocket(curl_socket_t socket, int what)
{
    auto found = m_socketTags.find(socket);
    if (what == CURL_POLL_REMOVE) {
        if (found != m_socketTags.end()) {
            g_source_remove_unix_fd(m_source.get(), found->second);
            m_socketTags.erase(found);
        }
        return;
    }
    int events = G_IO_ERR | G_IO_HUP;
    if (what & CURL_POLL_IN)
        events |= G_IO_IN;
    if (what & CURL_POLL_OUT)
        events |= G_IO_OUT;
    if (found != m_socketTags.end())
        g_source_modify_unix_fd(m_source.get(), found->second, static_cast<GIOCondition>(events));
    else
        m_socketTags.emplace(socket, g_source_add_unix_fd(m_source.get(), socket, static_cast<GIOCondition>(events)));
}

void CurlHttpClient::setTimer(long milliseconds)
{
    if (milliseconds < 0)
        g_source_set_ready_time(m_source.get(), -1);
    else
        g_source_set_ready_time(m_source.get(), g_get_monotonic_time() + static_cast<gint64>(milliseconds) * 1000);
}
