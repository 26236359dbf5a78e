// Idle detection on the real main loop, for each source that runs here: the X server's idle
// time with input from xdotool, a headless mutter's idle monitor with its debug idle reset
// standing for input, and a headless KWin's standard idle notifications with the KDE idle
// protocol's simulated activity (from a client of its own) as input. How often the main loop wakes up in a minute while
// the user works (input every second) and in a minute while they are away, side by side with what polling once a second
// would cost (60 a minute). Only the idle detection has sources on this loop, so every wake-up is its own.
#include "desktop/ExtIdleNotifyIdleTime.h"
#include "desktop/MainLoopIdleClock.h"
#include "desktop/MutterIdleTime.h"
#include "desktop/UserIdleRegistration.h"
#include "desktop/XScreenSaverIdleTime.h"
#include "script/ScriptRunner.h"

#include "HeadlessCompositor.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gdk/gdk.h>
#include <glib.h>
#include <optional>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

struct SourceFigures {
    Minute active;
    std::string activeState;
    Minute idle;
    int reportsAway;
};

// One minute of input every second from a shell of its own (this process sees it only through
// the idle time, and no thread of it wakes up for it), then a minute away.
std::optional<SourceFigures> measureSource(SystemIdleTime& idleTime, const std::string& inputCommand)
{
    std::string loop = "i=0; while :; do " + inputCommand + " >/dev/null 2>&1; i=$((i + 1)); sleep 1; done";
    const char* typist[] = { "/bin/sh", "-c", loop.c_str(), nullptr };
    GPid typing = 0;
    if (!g_spawn_async(nullptr, const_cast<char**>(typist), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
            &typing, nullptr)) {
        std::fprintf(stderr, "desktop bench: the input loop did not start\n");
        return std::nullopt;
    }

    MainLoopIdleClock clock;
    CountingPage page;
    UserIdleRegistration registration({ clock, idleTime }, page);
    g_usleep(200 * 1000);
    registration.registerUserIdleOrActiveSettings(1);

    SourceFigures figures;
    figures.active = measureMinute();
    figures.activeState = page.last;
    kill(typing, SIGTERM);
    waitpid(typing, nullptr, 0);

    // Away: the idle report comes a minute after the last input.
    gint64 deadline = g_get_monotonic_time() + 70 * G_USEC_PER_SEC;
    while (page.last != "idle" && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    if (page.last != "idle") {
        std::fprintf(stderr, "desktop bench: no idle report a minute after the last input\n");
        return std::nullopt;
    }
    int reportsBefore = page.reports;
    figures.idle = measureMinute();
    figures.reportsAway = page.reports - reportsBefore;
    registration.registerUserIdleOrActiveSettings(1); // stops the polling
    return figures;
}

bool print(const char* source, const SourceFigures& figures, long activeTarget, long idleTarget)
{
    std::printf("idle detection on %s, threshold 1 minute, one minute each (polling once a second: 60)\n", source);
    std::printf("  working (input every second): %3ld main-loop wake-ups/min, %3ld context switches/min, "
                "state %s  (target: at most %ld)\n",
        figures.active.wakeUps, figures.active.switches, figures.activeState.c_str(), activeTarget);
    std::printf("  away (no input):               %3ld main-loop wake-ups/min, %3ld context switches/min  "
                "(target: at most %ld), %d reports (expected: none)\n",
        figures.idle.wakeUps, figures.idle.switches, idleTarget, figures.reportsAway);
    std::printf("  working against polling once a second: %.3fx; away: %.3fx\n", figures.active.wakeUps / 60.0,
        figures.idle.wakeUps / 60.0);
    return figures.active.wakeUps <= activeTarget && figures.idle.wakeUps <= idleTarget
        && figures.activeState == "active" && figures.reportsAway == 0;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

} // namespace

int main()
{
    s_poll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, countingPoll);
    bool met = true;

    const char* display = getenv("DISPLAY");
    auto x11 = XScreenSaverIdleTime::open(display ? display : "");
    if (!x11) {
        std::fprintf(stderr, "desktop bench: no X server with the screen-saver extension\n");
        return 1;
    }
    // X11 is polled while away: once a second.
    auto figures = measureSource(*x11, "xdotool mousemove $((10 + i % 100)) 10");
    met = figures && print("the X server", *figures, 1, 60) && met;

    // Mutter's watches: one wake-up for the idle watch and none while away but the return.
    HeadlessCompositor mutter(HeadlessCompositor::Kind::Mutter, currentEnvironment(), "wayland-idle-bench");
    if (!mutter.ready()) {
        std::printf("idle detection on mutter: not measured (%s)\n", mutter.failure().c_str());
        return met ? 0 : 1;
    }
    GRefPtr<GDBusConnection> bus = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    auto compositor = MutterIdleTime::open(bus.get());
    if (!compositor) {
        std::fprintf(stderr, "desktop bench: mutter runs but its idle monitor is not on the bus\n");
        return 1;
    }
    figures = measureSource(*compositor,
        "gdbus call --session --dest org.gnome.Mutter.IdleMonitor --object-path /org/gnome/Mutter/IdleMonitor/Core "
        "--method org.gnome.Mutter.IdleMonitor.ResetIdletime");
    met = figures && print("mutter's idle monitor (watches)", *figures, 3, 1) && met;
    // The source goes first: a question still out to a compositor that stops is an error.
    compositor.reset();
    mutter.stop();

    // KWin's idle notifications: one wake-up at "idled", none while away but the return.
    HeadlessCompositor kwin(HeadlessCompositor::Kind::KWin, currentEnvironment(), "wayland-kwin-idle-bench");
    if (!kwin.ready()) {
        std::printf("idle detection on KWin: not measured (%s)\n", kwin.failure().c_str());
        return met ? 0 : 1;
    }
    const char* runtimeDir = getenv("XDG_RUNTIME_DIR");
    std::string socket = std::string(runtimeDir ? runtimeDir : "") + "/" + kwin.socketName();
    gdk_set_allowed_backends("wayland");
    GdkDisplay* wayland = gdk_display_open(socket.c_str());
    auto notifications = wayland ? ExtIdleNotifyIdleTime::open(wayland) : nullptr;
    if (!notifications) {
        std::fprintf(stderr, "desktop bench: KWin runs but offers no idle notifications to the toolkit\n");
        return 1;
    }
    figures = measureSource(*notifications, std::string(PX_BINARY_DIR) + "/bench/px_bench_kwin_activity " + socket);
    met = figures && print("KWin's idle notifications (ext-idle-notify-v1)", *figures, 3, 1) && met;
    notifications.reset();
    gdk_display_close(wayland);
    return met ? 0 : 1;
}
