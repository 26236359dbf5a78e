// Notifications on our notification service (tests/fixtures) on a private bus, side by side with
// a bare subscription to the same signal: from the service's close signal to the handler, the
// host's threads before and after 1,000 notifications, and its memory after 10,000 shown and
// removed. Then how late a page's timer runs while 2,000 alerts are answered at once, and while
// the service is stopped and the page keeps raising and removing alerts.
#include "MockNotificationService.h"
#include "notify/DesktopNotificationCentre.h"
#include "notify/MainLoopTimers.h"
#include "notify/NotificationPresenter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()))];
}

size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

Notification alert(const std::string& identifier)
{
    Notification notification;
    notification.title = "New chat request";
    notification.subtitle = "Ann";
    notification.informativeText = "Ann would like to chat.";
    notification.identifier = identifier;
    notification.style = Notification::Style::Alert;
    notification.userInfo = { { "accountName", "bench" }, { "chatObjectID", identifier } };
    notification.actionButtonTitle = "Accept";
    notification.otherButtonTitle = "Decline";
    return notification;
}

struct Latencies {
    std::vector<double> host;
    std::vector<double> bare;
};

// Each close is timed twice in the same run: to the presenter's handler, and to a plain
// subscription to NotificationClosed on the same connection.
// Until the service has answered everything the centre asked.
void settleCentre(DesktopNotificationCentre& centre, MockNotificationService& service)
{
    runMainLoopUntil([&] { return centre.unansweredCalls() == 0; }, 60000);
    settle(service.bus());
}

Latencies closeLatencies(
    MockNotificationService& service, DesktopNotificationCentre& centre, NotificationPresenter& presenter, int count)
{
    Latencies result;
    Clock::time_point bareSeen;
    guint subscription = g_dbus_connection_signal_subscribe(
        service.bus(), nullptr, "org.freedesktop.Notifications", "NotificationClosed", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer seen) {
            *static_cast<Clock::time_point*>(seen) = Clock::now();
        },
        &bareSeen, nullptr);
    for (int i = 0; i < count; ++i) {
        std::string identifier = "IncomingChat/bench/chat#" + std::to_string(i);
        Clock::time_point handled;
        bool ran = false;
        NotificationHandlers handlers;
        handlers.closeHandler = [&](const Notification&) {
            handled = Clock::now();
            ran = true;
        };
        presenter.displayGenericNotificationWithTitle(alert(identifier), handlers);
        settleCentre(centre, service);
        auto shown = service.shown();
        if (shown.empty())
            continue;
        bareSeen = {};
        Clock::time_point sent = Clock::now();
        service.close(shown.back().id, 2);
        runMainLoopUntil([&] { return ran && bareSeen != Clock::time_point {}; }, 5000);
        if (!ran)
            continue;
        result.host.push_back(std::chrono::duration<double, std::milli>(handled - sent).count());
        result.bare.push_back(std::chrono::duration<double, std::milli>(bareSeen - sent).count());
    }
    g_dbus_connection_signal_unsubscribe(service.bus(), subscription);
    return result;
}

// A page's timer every 10 ms on the main loop, and the most it ran late.
class TimerLateness {
public:
    static constexpr gint64 interval = 10'000; // microseconds

    TimerLateness()
        : m_last(g_get_monotonic_time())
        , m_source(g_timeout_add(interval / 1000, onTick, this))
    {
    }
    ~TimerLateness() { g_source_remove(m_source); }
    double worstMilliseconds() const { return static_cast<double>(m_worst) / 1000; }

private:
    static gboolean onTick(gpointer data)
    {
        auto* self = static_cast<TimerLateness*>(data);
        gint64 now = g_get_monotonic_time();
        self->m_worst = std::max(self->m_worst, now - self->m_last - interval);
        self->m_last = now;
        return G_SOURCE_CONTINUE;
    }

    gint64 m_last;
    gint64 m_worst { 0 };
    guint m_source;
};

constexpr double s_latenessTarget = 50; // milliseconds

const char* verdict(double milliseconds)
{
    return milliseconds <= s_latenessTarget ? "" : "  MISSED";
}

// 2,000 alerts on screen, each one's action button pressed by the service in one go.
void latenessWhileAlertsAreAnswered(
    MockNotificationService& service, DesktopNotificationCentre& centre, NotificationPresenter& presenter)
{
    constexpr int count = 2000;
    int accepted = 0;
    NotificationHandlers handlers;
    handlers.actionHandler = [&](const Notification&) { ++accepted; };
    for (int i = 0; i < count; ++i)
        presenter.displayGenericNotificationWithTitle(
            alert("IncomingChat/answered/chat#" + std::to_string(i)), handlers);
    settleCentre(centre, service);
    std::vector<uint32_t> ids;
    for (auto& shown : service.shown())
        ids.push_back(shown.id);

    Clock::time_point start = Clock::now();
    Clock::time_point answered;
    {
        TimerLateness lateness;
        service.invokeActionsWithoutWaiting(ids, "action");
        runMainLoopUntil([&] { return accepted == count; }, 120000);
        answered = Clock::now();
        settleCentre(centre, service);
        std::printf("notify: a page timer's worst lateness while %d alerts are answered (all handled in %.0f ms): "
                    "%.1f ms (target %.0f ms)%s\n",
            accepted, std::chrono::duration<double, std::milli>(answered - start).count(), lateness.worstMilliseconds(),
            s_latenessTarget,
            accepted == count ? verdict(lateness.worstMilliseconds()) : "  MISSED (not all answered)");
    }
    presenter.withdrawAllNotifications();
    settleCentre(centre, service);
}

// The service stopped for three seconds while the page raises an alert and removes another every
// 50 ms; then resumed, and every alert still raised is on screen.
void latenessWhileTheServiceIsFrozen(
    MockNotificationService& service, DesktopNotificationCentre& centre, NotificationPresenter& presenter)
{
    presenter.displayGenericNotificationWithTitle(alert("IncomingChat/frozen/chat#first"), {});
    settleCentre(centre, service);

    struct PageCalls {
        NotificationPresenter& presenter;
        int raised { 0 };
        double longestCall { 0 };
    } page { presenter };
    service.freeze();
    double worst = 0;
    {
        TimerLateness lateness;
        guint calls = g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
                auto* page = static_cast<PageCalls*>(data);
                Clock::time_point start = Clock::now();
                std::string chat = std::to_string(page->raised++);
                page->presenter.displayGenericNotificationWithTitle(alert("IncomingChat/frozen/chat#" + chat), {});
                if (page->raised % 2 == 0)
                    page->presenter.removeNotificationsForChatObjectID("IncomingChat/frozen/chat#" + chat);
                page->longestCall = std::max(
                    page->longestCall, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                return G_SOURCE_CONTINUE;
            },
            &page);
        gint64 until = g_get_monotonic_time() + 3'000'000;
        runMainLoopUntil([&] { return g_get_monotonic_time() >= until; }, 10000);
        g_source_remove(calls);
        worst = lateness.worstMilliseconds();
    }
    service.thaw();
    settleCentre(centre, service);
    size_t onScreen = service.shown().size();
    std::printf("notify: a page timer's worst lateness while the service is stopped for 3 s (%d alerts raised, "
                "half removed, longest page call %.2f ms, %zu on screen after it resumed, %zu expected): "
                "%.1f ms (target %.0f ms)%s\n",
        page.raised, page.longestCall, onScreen, presenter.deliveredNotifications().size(), worst, s_latenessTarget,
        verdict(worst));
    presenter.withdrawAllNotifications();
    settleCentre(centre, service);
}

} // namespace

int main()
{
    MockNotificationService service;
    DesktopNotificationCentre centre("plivox-bench");
    MainLoopTimers timers;
    NotificationPresenter presenter(centre, timers);
    // The first show finds the service and reads its capabilities; it is not what is measured.
    presenter.displayGenericNotificationWithTitle(alert("warm-up"), {});
    settleCentre(centre, service);
    presenter.withdrawAllNotifications();
    settleCentre(centre, service);

    size_t threadsBefore = threadCount();
    Latencies latencies = closeLatencies(service, centre, presenter, 1000);
    size_t threadsAfter = threadCount();
    if (latencies.host.empty()) {
        std::fprintf(stderr, "notify bench: no notification closed\n");
        return 1;
    }
    double hostMedian = percentile(latencies.host, 0.5), host99 = percentile(latencies.host, 0.99);
    double bareMedian = percentile(latencies.bare, 0.5), bare99 = percentile(latencies.bare, 0.99);
    std::printf("notify: close signal to handler over %zu notifications: median %.3f ms (%.2fx a bare "
                "subscription's %.3f ms), 99th percentile %.3f ms (%.2fx its %.3f ms)%s\n",
        latencies.host.size(), hostMedian, hostMedian / bareMedian, bareMedian, host99, host99 / bare99, bare99,
        hostMedian <= 10 && host99 <= 10 ? "" : "  ** over 10 ms **");
    std::printf("notify: threads before and after 1,000 notifications: %zu, %zu%s\n", threadsBefore, threadsAfter,
        threadsBefore == threadsAfter ? "" : "  ** changed **");

    // A first round pays for what is made once (connections, caches, the allocator's arenas).
    long before = 0;
    for (int round = 0; round <= 10; ++round) {
        if (round == 1)
            before = residentKiB();
        for (int i = 0; i < 1000; ++i)
            presenter.displayGenericNotificationWithTitle(alert("NewMessage/bench/chat#" + std::to_string(i)), {});
        presenter.removeNotificationsForAccount("bench");
        // The service's answers to the withdrawals arrive now, as they would on a running host.
        settleCentre(centre, service);
    }
    long after = residentKiB();
    std::printf("notify: resident memory after 10,000 shown and removed: %+ld KiB (%.2fx of before)%s\n",
        after - before, static_cast<double>(after) / before, after - before <= 2048 ? "" : "  ** over 2 MiB **");

    latenessWhileAlertsAreAnswered(service, centre, presenter);
    latenessWhileTheServiceIsFrozen(service, centre, presenter);
    return 0;
}
