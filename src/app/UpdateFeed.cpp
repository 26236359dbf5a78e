/*
 * Runs each update check as a GTask: checkNow makes a Fetch, a worker thread fills it through
 * runFetch, and the task's callback, back in the main context, reads the feed and calls finish.
 * The worker never touches the UpdateFeed itself. It shares Flights, which carries the cancel flag
 * and the count of running fetches, while the callback reaches the checker through Alive. At quit,
 * cancelChecks comes first, then waitForFetches, whose result can be called after the checker is
 * destroyed.
 */
#include "app/UpdateFeed.h"

#include "log/Log.h"
#include "net/CurlHandles.h"
#include "net/CurlTrustStore.h"
#include "util/Boundary.h"
#include "util/GRefPtr.h"
#include "util/UTF8.h"

#include <atomic>
#include <condition_variable>
#include <curl/curl.h>
#include <gio/gio.h>
#include <mutex>
#include <vector>

// The checker owns the one lasting reference and fetches hold weak ones, so a late callback finds
// either an expired pointer or a null feed.
struct UpdateFeed::Alive {
    UpdateFeed* feed;
};

// The lock guards count; cancelled is atomic because transfers poll it without the lock. Once set
// it stays set, so a cancelled checker starts no further fetch.
struct UpdateFeed::Flights {
    std::atomic<bool> cancelled { false };
    std::mutex lock;
    std::condition_variable ended;
    size_t count { 0 };
};

namespace {

// Belongs to one check. The worker writes it first and the callback reads it after the task has
// returned, so its fields need no lock. An empty error means the body is ready to be read.
struct Fetch {
    std::string url;
    std::vector<uint8_t> body;
    bool tooLarge { false };
    long status { 0 };
    std::string error;
    std::weak_ptr<UpdateFeed::Alive> owner;
    std::shared_ptr<UpdateFeed::Flights> flights;
};

// A quit cancels the transfer: libcurl asks at least once a second, also while it connects.
int keepGoing(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    return static_cast<Fetch*>(userData)->flights->cancelled.load() ? 1 : 0;
}

size_t collect(char* data, size_t size, size_t count, void* userData) noexcept
{
    auto* fetch = static_cast<Fetch*>(userData);
    size_t length = size * count;
    // Tested before the chunk is stored, so the body never exceeds the limit of 4194304 bytes.
    // With 4190000 bytes held, a chunk of 4304 still fits and one of 4305 ends the transfer.
    if (fetch->body.size() + length > UpdateFeed::maxFeedBytes) {
        fetch->tooLarge = true;
        return 0; // ends the transfer
    }
    // Without memory for the chunk, a short count ends the transfer as a failed check.
    return atBoundary(
        "Collecting the update feed",
        [&] {
            fetch->body.insert(fetch->body.end(), data, data + length);
            return length;
        },
        size_t(0));
}

// A feed URL can come from the page in debug mode; what the log shows of it is bounded.
std::string forLog(std::string_view text)
{
    constexpr size_t maxLoggedBytes = AppcastItem::maxDownloadPageBytes;
    std::string_view kept = cutUTF8(text, maxLoggedBytes);
    return kept.size() == text.size() ? std::string(text) : std::string(kept) + "…";
}

// What was cut from the feed, at the end of the check's line.
std::string noteOf(const AppcastVerdict& verdict)
{
    return verdict.note.empty() ? std::string() : " (" + verdict.note + ")";
}

void runFetch(Fetch& fetch)
{
    CurlEasyPtr easy(curl_easy_init());
    if (!easy) {
        fetch.error = "the HTTP library could not start";
        return;
    }
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy.get(), CURLOPT_URL, fetch.url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 120L);
    // Keeps libcurl from using signals for its timeouts, which would not suit a worker thread.
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    // Turns away a feed whose declared size is too large; collect counts the received bytes, for
    // answers that declare none.
    curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(UpdateFeed::maxFeedBytes));
    curl_easy_setopt(easy.get(), CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &fetch);
    // libcurl calls the progress function only with this set to 0; without it keepGoing would not
    // run and a quit could not cancel the transfer.
    curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, keepGoing);
    curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, &fetch);
    CurlTrustStore::apply(easy.get());
    CURLcode code = curl_easy_perform(easy.get());
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &fetch.status);
    // The order matters: a stop from keepGoing or collect also gives a libcurl error code, so the
    // specific reasons are tested before the general one. The status counts only after a complete
    // transfer: 200 to 299 passes, 304 or 404 becomes an error.
    if (code == CURLE_ABORTED_BY_CALLBACK && fetch.flights->cancelled.load())
        fetch.error = "cancelled, as the host quits";
    else if (fetch.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        fetch.error = "the feed is larger than " + std::to_string(UpdateFeed::maxFeedBytes) + " bytes";
    else if (code != CURLE_OK)
        fetch.error = *message ? message : curl_easy_strerror(code);
    else if (fetch.status < 200 || fetch.status > 299)
        fetch.error = "the server answered " + std::to_string(fetch.status);
}

void fetchInThread(GTask* task, gpointer, gpointer data, GCancellable*) noexcept
{
    auto* fetch = static_cast<Fetch*>(data);
    // Held here: the fetch itself goes with the task, possibly after the checker.
    std::shared_ptr<UpdateFeed::Flights> flights = fetch->flights;
    atBoundary("Fetching the update feed", [&] { runFetch(*fetch); });
    // The count drops after the result is handed over and on this thread, so a main thread blocked
    // in waitForFetches needs no running main loop to be released.
    g_task_return_boolean(task, TRUE);
    std::lock_guard lock(flights->lock);
    --flights->count;
    flights->ended.notify_all();
}

} // namespace

UpdateFeed::UpdateFeed(std::string feedURL, std::string runningVersion, Offer offer)
    : m_feedURL(std::move(feedURL))
    , m_runningVersion(std::move(runningVersion))
    , m_offer(std::move(offer))
    , m_alive(std::make_shared<Alive>(Alive { this }))
    , m_flights(std::make_shared<Flights>())
{
}

UpdateFeed::~UpdateFeed()
{
    if (m_timer)
        g_source_remove(m_timer);
    // Fetches still running are not waited for here; their callbacks see that the checker is gone
    // and drop the result.
    m_alive->feed = nullptr;
}

void UpdateFeed::cancelChecks()
{
    // Zeroed as it is removed, so the destructor doesn't remove the same source again.
    if (m_timer)
        g_source_remove(std::exchange(m_timer, 0));
    m_flights->cancelled = true;
    if (size_t inFlight = fetchesInFlight())
        Log::msgFormat("Update checks: %@ in flight cancelled, as the host quits", std::to_string(inFlight));
}

std::function<void()> UpdateFeed::waitForFetches() const
{
    return [flights = m_flights] {
        std::unique_lock lock(flights->lock);
        flights->ended.wait(lock, [&] { return flights->count == 0; });
    };
}

size_t UpdateFeed::fetchesInFlight() const
{
    std::lock_guard lock(m_flights->lock);
    return m_flights->count;
}

void UpdateFeed::startDailyChecks()
{
    // A second call changes nothing while the timer runs, so checks don't double.
    if (m_timer)
        return;
    checkNow();
    m_timer = g_timeout_add_seconds(checkIntervalSeconds, reinterpret_cast<GSourceFunc>(onTimer), this);
}

int UpdateFeed::onTimer(void* self) noexcept
{
    atBoundary("The daily update check", [&] { static_cast<UpdateFeed*>(self)->checkNow(); });
    // Keeps the timer going whatever became of this check.
    return G_SOURCE_CONTINUE;
}

void UpdateFeed::checkNow(const std::string& url)
{
    if (m_flights->cancelled.load())
        return;
    auto* fetch = new Fetch { url.empty() ? m_feedURL : url, {}, false, 0, {}, m_alive, m_flights };
    Log::msgFormat("Checking for updates at %@", forLog(fetch->url));
    auto task = adoptGRef(g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) noexcept {
            // The callback owns the fetch from here and frees it on every path, the early return
            // included.
            std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
            (void)result;
            atBoundary("An update check finished", [&] {
                auto alive = fetch->owner.lock();
                if (!alive || !alive->feed)
                    return;
                AppcastVerdict verdict;
                if (!fetch->error.empty())
                    verdict.reason = fetch->error;
                else
                    verdict = readAppcast(fetch->body, alive->feed->m_runningVersion);
                alive->feed->finish(fetch->url, verdict);
            });
        },
        fetch));
    // The worker gets the same pointer as the callback. No destroy function is given, as the
    // callback already frees it and the task would free it twice.
    g_task_set_task_data(task.get(), fetch, nullptr);
    {
        // Counted before the thread starts, so a quick fetch can't lower the count first and a
        // wait begun right after this call includes it.
        std::lock_guard lock(m_flights->lock);
        ++m_flights->count;
    }
    g_task_run_in_thread(task.get(), fetchInThread);
}

// Each outcome reaches the finished handler, but just a newer version reaches the offer, and that
// comes first.
void UpdateFeed::finish(const std::string& url, const AppcastVerdict& verdict)
{
    switch (verdict.outcome) {
    case AppcastVerdict::Outcome::Unreadable:
        Log::msgFormat("Update check of %@ found nothing to offer: %@.", forLog(url), verdict.reason);
        break;
    case AppcastVerdict::Outcome::UpToDate:
        Log::msgFormat("Update check: %@ is up to date (the feed's newest is %@)%@.", m_runningVersion,
            verdict.newest.version, noteOf(verdict));
        break;
    case AppcastVerdict::Outcome::NewerVersion:
        Log::msgFormat("Update check: version %@ is available at %@%@.", verdict.newest.version,
            verdict.newest.downloadPage, noteOf(verdict));
        if (m_offer)
            m_offer(verdict.newest);
        break;
    }
    if (m_finished)
        m_finished(verdict);
}
