// What a log scope costs: one open and close pair against the two plain log lines it writes
// (target: at most 1.3 times). Native scopes (ScopedLogMessage) and the page's scopes (by
// identifier, through LogScopeMap) are measured side by side with the plain lines, in rounds
// that alternate, on a log file in a temporary folder; the median round counts. Times are the
// thread's processor time (user and system), which other work on the machine disturbs less than
// the wall clock.
#include "log/Log.h"
#include "log/LogScopeMap.h"
#include "log/LogTesting.h"
#include "log/ScopedLogMessage.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <glib.h>
#include <glib/gstdio.h>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr int s_rounds = 21;
constexpr int s_pairsPerRound = 1000;
constexpr double s_target = 1.3;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Processor seconds per pair over one round.
double timeRound(const std::function<void()>& pair)
{
    double start = threadSeconds();
    for (int i = 0; i < s_pairsPerRound; ++i)
        pair();
    return (threadSeconds() - start) / s_pairsPerRound;
}

} // namespace

int main()
{
    char* folder = g_dir_make_tmp("plivox-scopebench-XXXXXX", nullptr);
    if (!folder)
        return 1;
    std::string path = std::string(folder) + "/Plivox Desktop.log";

    resetLogForTesting();
    Log::configure({ { "bench" }, "", "", "scope-bench", path });
    // The console is a no-op here: what is measured is the log's own work and the file append.
    setLogConsoleWriterForTesting([](const std::string&) {});
    Log::ensureInitialized();

    // The same texts the scopes write, so both sides append the same bytes.
    const std::string label = "Loading account settings";
    const std::string opening = label + " {";
    const std::string closing = "} (0.000 seconds) " + label;
    LogScopeMap pageScopes;

    std::vector<double> plain, native, page;
    for (int round = 0; round < s_rounds; ++round) {
        plain.push_back(timeRound([&] {
            Log::msg(opening);
            Log::msg(closing);
        }));
        native.push_back(timeRound([&] { ScopedLogMessage::newWithMsg(label).reset(); }));
        page.push_back(timeRound([&] { pageScopes.close(pageScopes.open(label, 4, false)); }));
    }
    resetLogForTesting();
    g_remove(path.c_str());
    g_rmdir(folder);
    g_free(folder);

    double plainTime = median(plain);
    double nativeRatio = median(native) / plainTime;
    double pageRatio = median(page) / plainTime;
    std::printf("log scope: two plain lines %.2f us of processor time a pair (median of %d rounds of %d)\n",
        plainTime * 1e6, s_rounds, s_pairsPerRound);
    std::printf("log scope: native open and close %.2f us, ratio %.3f (target at most %.1f): %s\n",
        median(native) * 1e6, nativeRatio, s_target, nativeRatio <= s_target ? "met" : "NOT MET");
    std::printf("log scope: page open and close by identifier %.2f us, ratio %.3f (target at most %.1f): %s\n",
        median(page) * 1e6, pageRatio, s_target, pageRatio <= s_target ? "met" : "NOT MET");
    return nativeRatio <= s_target && pageRatio <= s_target ? 0 : 1;
}
