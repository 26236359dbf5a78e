// Idle detection on the real main loop and the X server's idle time, with input from xdotool:
// how often the main loop wakes up in a minute while the user works (input every second) and
// in a minute while they are away, side by side with what polling once a second would cost
// (60 a minute). Only the idle detection has sources on this loop, so every wake-up is its own.
#include "desktop/MainLoopIdleClock.h"
#include "desktop/UserIdleRegistration.h"
#include "desktop/XScreenSaverIdleTime.h"
#include "script/ScriptRunner.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <glib.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<long> s_sleepingPolls { 0 };
GPollFunc s_poll = nullptr;

// Every poll that may sleep is one wake-up of the loop when it returns.
gint countingPoll(GPollFD* fds, guint count, gint timeout) noexcept
{
    if (timeout != 0)
        ++s_sleepingPolls;
    return s_poll(fds, count, timeout);
}

long voluntarySwitches()
{
    std::ifstream status("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(24));
    }
    return -1;
}

class CountingPage final : public ScriptRunner {
public:
    void runScript(std::string code, std::string) override
    {
        last = code.find("Idle") != std::string::npos ? "idle" : "active";
        ++reports;
    }
    std::string last;
    int reports { 0 };
};

void runFor(int seconds)
{
    gint64 end = g_get_monotonic_time() + gint64(seconds) * G_USEC_PER_SEC;
    // Due no earlier than end, so the loop below ends on its wake-up.
    g_timeout_add(
        static_cast<guint>(seconds) * 1000, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    while (g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, TRUE);
}

struct Minute {
    long wakeUps;
    long switches;
};

// One minute of the loop; the end-of-minute timer's own wake-up is not counted.
Minute measureMinute()
{
    long polls = s_sleepingPolls;
    long switches = voluntarySwitches();
    runFor(60);
    return { s_sleepingPolls - polls - 1, voluntarySwitches() - switches };
}

} // namespace

int main()
{
    const char* display = getenv("DISPLAY");
    auto idleTime = XScreenSaverIdleTime::open(display ? display : "");
    if (!idleTime) {
        std::fprintf(stderr, "desktop bench: no X server with the screen-saver extension\n");
        return 1;
    }
    s_poll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, countingPoll);

    // Input once a second from a shell of its own: this process sees it only through the idle
    // time, and no thread of it wakes up for it.
    const char* typist[] = { "/bin/sh", "-c",
        "i=0; while :; do xdotool mousemove $((10 + i % 100)) 10; i=$((i + 1)); sleep 1; done", nullptr };
    GPid typing = 0;
    if (!g_spawn_async(nullptr, const_cast<char**>(typist), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
            &typing, nullptr)) {
        std::fprintf(stderr, "desktop bench: the input loop did not start\n");
        return 1;
    }

    MainLoopIdleClock clock;
    CountingPage page;
    UserIdleRegistration registration({ clock, *idleTime }, page);
    g_usleep(200 * 1000);
    registration.registerUserIdleOrActiveSettings(1);

    Minute active = measureMinute();
    std::string activeState = page.last;
    kill(typing, SIGTERM);
    waitpid(typing, nullptr, 0);

    // Away: the idle report comes a minute after the last input.
    gint64 deadline = g_get_monotonic_time() + 70 * G_USEC_PER_SEC;
    while (page.last != "idle" && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    if (page.last != "idle") {
        std::fprintf(stderr, "desktop bench: no idle report a minute after the last input\n");
        return 1;
    }
    int reportsBefore = page.reports;
    Minute idle = measureMinute();
    int reportsAway = page.reports - reportsBefore;
    registration.registerUserIdleOrActiveSettings(1); // stops the polling

    std::printf("idle detection, threshold 1 minute, one minute each (polling once a second: 60)\n");
    std::printf("  working (input every second): %3ld main-loop wake-ups/min, %3ld context switches/min, "
                "state %s  (target: at most 1, the threshold's timer)\n",
        active.wakeUps, active.switches, activeState.c_str());
    std::printf("  away (no input):               %3ld main-loop wake-ups/min, %3ld context switches/min  "
                "(expected: 60, one poll a second), %d reports (expected: none)\n",
        idle.wakeUps, idle.switches, reportsAway);
    std::printf("  working against polling once a second: %.3fx\n", active.wakeUps / 60.0);
    return active.wakeUps <= 1 && activeState == "active" ? 0 : 1;
}
