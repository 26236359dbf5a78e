// A 5 MB compressed answer decoded and delivered while the main loop is watched: a 1 ms
// repeating source records the longest gap between its runs, from the moment the response's
// last byte is in until the page's function has been called and everything freed. Reading on
// the main thread (all of it, as before) against reading on the worker, side by side, five
// alternating rounds each; and the time from the last byte to the page's function for both.
#include "LargeAnswer.h"
#include "NetTestSupport.h"
#include "net/ScriptRequestService.h"
#include "util/MallocArena.h"

#include <algorithm>
#include <cstdio>
#include <glib.h>
#include <libxml/parser.h>
#include <limits>
#include <vector>

using namespace nettest;

namespace {

constexpr int s_rounds = 5;
constexpr int s_settleMilliseconds = 400;

// A page function that only notes when it was called: its own cost is not the loop's. Like the
// bridge's, it takes the prepared JSON text as it is.
class TimedCallback final : public ScriptCallback {
public:
    void invokeAsyncWithArguments(Value::Array, std::string) override { calledAt = g_get_monotonic_time(); }
    void invokeAsyncWithPreparedArguments(Value::Array, std::vector<std::string>, std::string) override
    {
        calledAt = g_get_monotonic_time();
    }
    gint64 calledAt { 0 };
};

struct Round {
    double stallMilliseconds;
    double latencyMilliseconds;
};

Round measure(const std::string& envelope, size_t inlineLimit)
{
    auto client = std::make_shared<FakeHttpClient>();
    ScriptRequestService service([&] { return client; }, inlineLimit);
    auto success = std::make_shared<TimedCallback>();
    auto failure = std::make_shared<TimedCallback>();
    service.doXHRToUrl("https://help.example.test/api", Value(Value::Dictionary {}), success, failure, "bench");
    HttpResponse response = okResponse(envelope);

    struct Watch {
        gint64 last { 0 };
        gint64 longest { 0 };
        bool watching { false };
    } watch;
    guint ticker = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1,
        [](gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            gint64 now = g_get_monotonic_time();
            if (watch->watching && watch->last)
                watch->longest = std::max(watch->longest, now - watch->last);
            watch->last = now;
            return G_SOURCE_CONTINUE;
        },
        &watch, nullptr);

    // Let the ticker settle, then hand the response over from inside the loop, as the HTTP
    // client does.
    gint64 settle = g_get_monotonic_time() + 50 * 1000;
    while (g_get_monotonic_time() < settle)
        g_main_context_iteration(nullptr, TRUE);
    watch.watching = true;
    watch.last = g_get_monotonic_time();
    gint64 lastByte = g_get_monotonic_time();
    client->sent[0].completion(std::move(response));
    watch.last = std::max(watch.last, lastByte);
    gint64 end = 0;
    while (!end || g_get_monotonic_time() < end) {
        g_main_context_iteration(nullptr, TRUE);
        if (!end && success->calledAt)
            end = g_get_monotonic_time() + s_settleMilliseconds * 1000;
    }
    g_source_remove(ticker);
    if (!success->calledAt) {
        std::fprintf(stderr, "stall: the answer did not reach the page\n");
        return { -1, -1 };
    }
    return { watch.longest / 1000.0, (success->calledAt - lastByte) / 1000.0 };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    // As the host does, so that both ways are measured with the host's allocator.
    useOneMallocArena();
    xmlInitParser();
    LargeAnswer answer = makeLargeAnswer();
    std::vector<double> stallBefore, stallNow, latencyBefore, latencyNow;
    for (int round = 0; round < s_rounds; ++round) {
        // Before: everything on the main thread. Now: read on the worker.
        Round before = measure(answer.envelope, std::numeric_limits<size_t>::max());
        Round now = measure(answer.envelope, ScriptRequestService::defaultInlineLimit);
        if (before.stallMilliseconds < 0 || now.stallMilliseconds < 0)
            return 1;
        stallBefore.push_back(before.stallMilliseconds);
        stallNow.push_back(now.stallMilliseconds);
        latencyBefore.push_back(before.latencyMilliseconds);
        latencyNow.push_back(now.latencyMilliseconds);
    }
    double stall = median(stallNow);
    double ratio = median(latencyNow) / median(latencyBefore);
    std::printf("stall: %.1f MB compressed answer; longest main-loop gap %.1f ms, read on the main thread %.1f ms "
                "(median of %d; target at most 16 ms): %s\n",
        answer.packed.size() / 1048576.0, stall, median(stallBefore), s_rounds, stall <= 16 ? "met" : "NOT met");
    std::printf("stall: last byte to the page's function %.1f ms, on the main thread %.1f ms, ratio %.3f "
                "(target at most 1.05): %s\n",
        median(latencyNow), median(latencyBefore), ratio, ratio <= 1.05 ? "met" : "NOT met");
    return 0;
}
