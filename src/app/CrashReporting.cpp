/*
 * Connects the crash client, the fatal-signal recorder and the exception hook, and lets the user
 * choose after an unhandled exception whether the program exits. A failure goes from the hook to
 * the reporter's notify(); a delivered report comes back through the observer, moves from the
 * delivery thread to the main context and ends as a script call in the page. The hook holds a raw
 * pointer to the reporter, so stop() has to remove the hook before endDelivery() gives the
 * reporter away; the destructor keeps that order.
 */
#include "app/CrashReporting.h"

#include "app/LaunchTime.h"
#include "crash/BeforeNotifyHook.h"
#include "crash/CrashReporter.h"
#include "crash/ExceptionHook.h"
#include "crash/FatalSignalRecorder.h"
#include "crash/ReportSender.h"
#include "crash/ThreadSuspension.h"
#include "log/LastLogRing.h"
#include "log/Log.h"
#include "util/Boundary.h"
#include "util/DateFormatting.h"
#include "util/GRefPtr.h"
#include "util/Localization.h"
#include "util/ScriptLiteral.h"

#include <condition_variable>
#include <cstdlib>
#include <glib.h>
#include <gtk/gtk.h>
#include <mutex>

namespace {

std::string lifetimeText(double launched, double now)
{
    Value::Date from { launched };
    Value::Date to { now };
    return "launched:" + formatDateTimeSimple(from) + ", now:" + formatDateTimeSimple(to)
        + ", uptime:" + formatTimeInterval(from, to);
}

enum AlertResponse { GoOn = 0, Exit = 1 };

// Lives on the stack of the thread that waits; done and exit are written and read under lock.
struct AlertRequest {
    std::mutex lock;
    std::condition_variable answered;
    bool done { false };
    bool exit { false };
};

struct AlertWait {
    GMainLoop* loop;
    int response { GoOn };
};

void onAlertResponse(GtkDialog*, int response, gpointer data) noexcept
{
    auto* wait = static_cast<AlertWait*>(data);
    wait->response = response;
    g_main_loop_quit(wait->loop);
}

// Modal on the main thread; the main loop goes on serving everything else meanwhile.
bool runAlertOnMainThread()
{
    std::string title = GetString("general.UnhandledExceptionAlertTitle");
    std::string description = GetString("general.UnhandledExceptionAlertDescription");
    GtkWindow* parent = nullptr;
    if (GListModel* toplevels = gtk_window_get_toplevels(); g_list_model_get_n_items(toplevels) > 0) {
        auto first = adoptGRef(GTK_WINDOW(g_list_model_get_item(toplevels, 0)));
        parent = first.get();
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* dialog
        = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", description.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), GetString("general.ExitPlivoxDesktop").c_str(), Exit);
    gtk_dialog_add_button(GTK_DIALOG(dialog), GetString("general.OK").c_str(), GoOn);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GoOn);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());

    auto loop = adoptGRef(g_main_loop_new(nullptr, FALSE));
    AlertWait wait { loop.get() };
    g_signal_connect(dialog, "response", G_CALLBACK(onAlertResponse), &wait);
    gtk_window_present(GTK_WINDOW(dialog));
    Log::msg("The unhandled-exception alert is shown.");
    g_main_loop_run(wait.loop);
    // The handler's data is on this stack frame, so the handler goes before the dialog is
    // destroyed and before this returns.
    g_signal_handlers_disconnect_by_data(dialog, &wait);
    gtk_window_destroy(GTK_WINDOW(dialog));
    // Closing the window gives GTK_RESPONSE_DELETE_EVENT (-4), which is not Exit (1), so it counts
    // as going on.
    return wait.response == Exit;
}

gboolean runAlertFromOtherThread(gpointer data) noexcept
{
    auto* request = static_cast<AlertRequest*>(data);
    bool exit = atBoundary("The unhandled-exception alert", runAlertOnMainThread, false);
    std::lock_guard lock(request->lock);
    request->exit = exit;
    request->done = true;
    // Notified while the lock is held: the waiter cannot wake, return and destroy the request
    // before notify_all() has finished.
    request->answered.notify_all();
    return G_SOURCE_REMOVE;
}

bool askWhetherToExit()
{
    if (!gtk_is_initialized())
        return false;
    // The thread that runs the default main loop must not wait for itself, so it shows the alert
    // in a nested loop.
    if (g_main_context_is_owner(g_main_context_default()))
        return runAlertOnMainThread();
    // The raising thread waits for the user's answer.
    AlertRequest request;
    g_main_context_invoke(nullptr, runAlertFromOtherThread, &request);
    // Locked only after the invoke: when no thread owns the default context,
    // g_main_context_invoke() runs the function right here, and that takes this same lock. An
    // answer already given is seen through done, so the wait then ends at once.
    std::unique_lock lock(request.lock);
    request.answered.wait(lock, [&] { return request.done; });
    return request.exit;
}

// The hook for the static nativeFailureInPage(), which has no object to ask; null while reporting
// is off and after stop().
ExceptionHook* s_hook = nullptr;

struct DeliveredReport {
    std::weak_ptr<CrashReporting::PageSide> pageSide;
    std::string json;
};

} // namespace

// CrashReporting has the only lasting shared_ptr and queued reports have weak ones, so releasing
// it in stop() makes the reports still queued do nothing.
struct CrashReporting::PageSide {
    PageScriptRunner runScript;
};

namespace {

gboolean showDeliveredReport(gpointer data) noexcept
{
    // Takes over the allocation made by the observer, so it is freed on every path out.
    std::unique_ptr<DeliveredReport> report(static_cast<DeliveredReport*>(data));
    atBoundary("Showing the last report sent", [&] {
        // Crash reporting stopped meanwhile: nobody to tell.
        auto pageSide = report->pageSide.lock();
        if (!pageSide)
            return;
        // Only the bundled page defines the function; any other page is left alone.
        std::string code = "if (typeof window.pxShowLastReportSent === \"function\") window.pxShowLastReportSent("
            + stringToJavascriptStringLiteral(report->json) + ");";
        pageSide->runScript(code, "the last crash report sent");
    });
    return G_SOURCE_REMOVE;
}

} // namespace

CrashReporting::CrashReporting(bool reportingEnabled, const std::string& appVersion, PageScriptRunner runScript,
    std::unique_ptr<ReportSender> sender)
    : m_menuTitle(reportingEnabled ? "INFO: Error reporting enabled" : "INFO: Error reporting disabled")
    , m_pageSide(std::make_shared<PageSide>(PageSide { std::move(runScript) }))
{
    auto settings = CrashReportSettings::forBuild(reportingEnabled, appVersion);
    auto spool = std::make_unique<CrashSpool>(CrashSpool::defaultFolder());
    // Read before the spool is moved into the reporter; the signal recorder needs the folder
    // further down.
    std::string spoolFolder = spool->folder();
    if (!sender)
        sender = std::make_unique<CurlReportSender>();
    m_reporter = std::make_shared<CrashReporter>(settings, std::move(spool), std::move(sender));
    CrashReporter::setShared(m_reporter.get());
    m_reporter->addBeforeNotifyHook(
        [](const Value& report) { return beforeNotifyHook(report, LastLogRing::shared()); });
    m_reporter->setDeliveredObserver([pageSide = std::weak_ptr<PageSide>(m_pageSide)](const std::string& json) {
        // Told on the delivery thread; the page is reached from the main thread.
        g_main_context_invoke(nullptr, showDeliveredReport, new DeliveredReport { pageSide, json });
    });
    FatalSignalRecorder::setLifetimeText(lifetimeText);
    m_reporter->start();

    if (reportingEnabled) {
        ThreadSuspension::install();
        if (!FatalSignalRecorder::install(spoolFolder, appVersion, dateLaunched().secondsSince1970))
            Log::msgFormat("Crash reports: fatal signals cannot be recorded in %@", spoolFolder);
        ExceptionHook::Environment environment;
        environment.now = secondsNow;
        environment.launched = dateLaunched().secondsSince1970;
        environment.lifetimeText = lifetimeText;
        environment.notify
            = [reporter = m_reporter.get()](const CrashReporter::Failure& failure) { reporter->notify(failure); };
        environment.askWhetherToExit = askWhetherToExit;
        environment.exitProcess = [](int status) { std::exit(status); };
        // NOLINTNEXTLINE(bugprone-throw-keyword-missing): the hook that failures go to, not one
        m_hook = std::make_unique<ExceptionHook>(LastLogRing::shared(), std::move(environment));
        s_hook = m_hook.get();
        ExceptionHook::install(s_hook);
    }
}

CrashReporting::~CrashReporting()
{
    stop();
    if (auto end = endDelivery())
        end();
}

void CrashReporting::stop()
{
    if (m_hook) {
        // Uninstalled first, so that neither pointer is left naming a destroyed hook.
        ExceptionHook::install(nullptr);
        s_hook = nullptr;
        m_hook.reset();
    }
    m_pageSide.reset();
}

// Gives the reporter away once: a second call, such as the destructor's after a normal quit,
// returns an empty function and there is nothing to wait for. The caller picks the thread that
// blocks. The shared_ptr keeps the lambda copyable, which std::function requires.
std::function<void()> CrashReporting::endDelivery()
{
    if (!m_reporter)
        return {};
    if (CrashReporter::shared() == m_reporter.get())
        CrashReporter::setShared(nullptr);
    // The client's destructor joins its delivery thread.
    return [reporter = std::exchange(m_reporter, nullptr)]() mutable { reporter.reset(); };
}

void CrashReporting::nativeFailureInPage(const std::string& name, const std::string& reason)
{
    if (s_hook)
        s_hook->handle(NativeException(name, reason));
}
