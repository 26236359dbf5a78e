// Notifications on our notification service (tests/fixtures) on a private bus, side by side with
// a bare subscription to the same signal: from the service's close signal to the handler, the
// host's threads before and after 1,000 notifications, and its memory after 10,000 shown and
// removed.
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
Latencies closeLatencies(MockNotificationService& service, NotificationPresenter& presenter, int count)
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

} // namespace

int main()
{
    MockNotificationService service;
    DesktopNotificationCentre centre("plivox-bench");
    MainLoopTimers timers;
    NotificationPresenter presenter(centre, timers);
    // The first show reads the service's capabilities; it is not what is measured.
    presenter.displayGenericNotificationWithTitle(alert("warm-up"), {});
    presenter.withdrawAllNotifications();

    size_t threadsBefore = threadCount();
    Latencies latencies = closeLatencies(service, presenter, 1000);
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
        settle(service.bus());
    }
    long after = residentKiB();
    std::printf("notify: resident memory after 10,000 shown and removed: %+ld KiB (%.2fx of before)%s\n",
        after - before, static_cast<double>(after) / before, after - before <= 2048 ? "" : "  ** over 2 MiB **");
    return 0;
}
