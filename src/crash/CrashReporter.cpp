/*
 * Turns failures into JSON reports, stores them in the spool and sends them from one background
 * thread. store runs on the caller's thread and takes a failure through makeReport, the hooks,
 * jsonText and the spool; the delivery thread reads the files back, so a report passes between the
 * two on disk only. m_lock guards the hooks, the observer and what is remembered of sent reports,
 * while m_deliveryLock guards the delivery flags that m_deliveryWake announces. Until start has
 * made the thread, scheduleDelivery does nothing and reports wait in the spool.
 */
#include "crash/CrashReporter.h"

#include "crash/FatalSignalRecorder.h"
#include "crash/StackTrace.h"
#include "crash/ThreadSuspension.h"
#include "log/Log.h"
#include "util/JSONText.h"
#include "util/ValueJSON.h"

#include <atomic>
#include <nlohmann/json.hpp>
#include <sys/utsname.h>

namespace {

// A bare pointer that owns nothing; whoever made the reporter keeps it alive.
std::atomic<CrashReporter*> s_shared { nullptr };
// Counted in bytes, without the ellipsis.
constexpr size_t s_longestSummary = 200;

// "<name>: <reason>" on one line, cut short at a character boundary.
std::string failureSummary(const CrashReporter::Failure& failure)
{
    std::string summary = failure.name + ": " + failure.reason;
    for (char& c : summary) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    if (summary.size() <= s_longestSummary)
        return summary;
    // Byte 200 is the first to be dropped. If a three-byte character fills bytes 199 to 201, end
    // moves from 200 to 199 and the whole character goes.
    size_t end = s_longestSummary;
    while (end > 0 && (static_cast<unsigned char>(summary[end]) & 0xC0) == 0x80)
        --end;
    return summary.substr(0, end) + "…";
}

} // namespace

CrashReporter* CrashReporter::shared()
{
    return s_shared.load();
}

void CrashReporter::setShared(CrashReporter* reporter)
{
    s_shared = reporter;
}

CrashReporter::CrashReporter(
    CrashReportSettings settings, std::unique_ptr<CrashSpool> spool, std::unique_ptr<ReportSender> sender)
    : m_settings(std::move(settings))
    , m_spool(std::move(spool))
    , m_sender(std::move(sender))
{
}

CrashReporter::~CrashReporter()
{
    // A reporter that is not the shared one leaves the pointer as it is.
    if (s_shared.load() == this)
        s_shared = nullptr;
    {
        std::lock_guard lock(m_deliveryLock);
        // Set under the lock, so the delivery thread cannot miss it between testing its condition
        // and going to sleep.
        m_stopping = true;
    }
    m_deliveryWake.notify_all();
    // Waits for a pass in progress to end, since that pass still uses the spool, the sender and
    // the other members.
    if (m_deliveryThread.joinable())
        m_deliveryThread.join();
}

void CrashReporter::addBeforeNotifyHook(BeforeNotifyHook hook)
{
    std::lock_guard lock(m_lock);
    m_hooks.push_back(std::move(hook));
}

void CrashReporter::setDeliveredObserver(DeliveredObserver observer)
{
    std::lock_guard lock(m_lock);
    m_deliveredObserver = std::move(observer);
}

void CrashReporter::start()
{
    if (size_t leftovers = m_spool->removeLeftovers())
        Log::msgFormat("Crash reports: removed %lu unfinished or already sent report files",
            static_cast<unsigned long>(leftovers));

    // Fatal signals of earlier runs: named and stored as reports now. A record is never kept for
    // a later start: one the spool has no room for is dropped here, once.
    for (const auto& name : FatalSignalRecorder::records(m_spool->folder())) {
        auto text = m_spool->read(name);
        auto failure = text ? FatalSignalRecorder::failureFromRecord(*text) : std::nullopt;
        if (!failure) {
            Log::msgFormat("Crash reports: %@ is not a whole fatal-signal record; removed", name);
            m_spool->remove(name);
            continue;
        }
        // Size 0 asks only whether there is room at all, leaving out the record, which is about to
        // go. store asks again with the real size.
        if (auto refusal = m_settings.notifies() ? m_spool->refusal(0, name) : std::nullopt) {
            Log::msgFormat(
                "Crash reports: an earlier run ended with %@; its record is dropped, as %@", failure->name, *refusal);
            m_spool->remove(name);
            continue;
        }
        Log::msgFormat("Crash reports: an earlier run ended with %@ (%@)", failure->name, failure->reason);
        store(*failure, name);
        // Comes after store, so if the process ends in between, the next start finds the record
        // again. It goes as well when store returned false.
        m_spool->remove(name);
    }

    // Tested only after the loop, so records are cleared in a stage that does not notify too.
    if (!m_settings.notifies())
        return;
    if (!m_settings.canDeliver()) {
        Log::msg("Crash reports: no endpoint or API key in this build; reports stay in the spool");
        return;
    }
    {
        // scheduleDelivery() reads it under this lock, from any thread.
        std::lock_guard lock(m_deliveryLock);
        m_deliveryThread = std::thread([this] { deliveryLoop(); });
    }
    // Sends what earlier runs left behind without waiting for a new failure.
    scheduleDelivery();
}

Value CrashReporter::makeReport(const Failure& failure) const
{
    Value::Dictionary exception;
    exception.append("errorClass", Value(failure.name));
    exception.append("message", Value(failure.reason));
    exception.append("stacktrace", Value(stacktraceValue(nameStackFrames(failure.stackAddresses, failure.mapsText))));

    Value::Dictionary app;
    app.append("version", Value(m_settings.appVersion));
    app.append("releaseStage", Value(m_settings.releaseStage));

    Value::Dictionary device;
    struct utsname system;
    // If uname fails, the device part holds the time alone.
    if (uname(&system) == 0) {
        device.append("osName", Value(std::string(system.sysname)));
        device.append("osVersion", Value(std::string(system.release)));
        device.append("machine", Value(std::string(system.machine)));
    }
    device.append("time", Value(isoTimestampUTC(secondsNow())));

    Value::Dictionary event;
    event.append("exceptions", Value(Value::Array { Value(std::move(exception)) }));
    event.append("severity", Value(failure.severity));
    event.append("unhandled", Value(failure.unhandled));
    event.append("metaData", Value(failure.information));
    event.append("breadcrumbs", Value(m_breadcrumbs.snapshot()));
    event.append("app", Value(std::move(app)));
    event.append("device", Value(std::move(device)));

    Value::Dictionary notifier;
    notifier.append("name", Value("Plivox Desktop crash reporter"));
    notifier.append("version", Value(m_settings.appVersion));

    Value::Dictionary report;
    report.append("notifier", Value(std::move(notifier)));
    report.append("events", Value(Value::Array { Value(std::move(event)) }));
    return Value(std::move(report));
}

std::string CrashReporter::jsonText(const Value& report) const
{
    if (auto text = jsonTextFromValue(report))
        return *text;
    // Used when jsonTextFromValue gives no text: invalid UTF-8 is replaced with U+FFFD instead of
    // making dump throw, so the report can still be stored.
    return jsonFromValue(report).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool CrashReporter::notify(const Failure& failure)
{
    return store(failure, {});
}

bool CrashReporter::store(const Failure& failure, const std::string& replacing)
{
    if (!m_settings.notifies())
        return false;
    Value report = makeReport(failure);
    std::vector<BeforeNotifyHook> hooks;
    {
        // The hooks are copied and run without m_lock, so a hook may itself call
        // addBeforeNotifyHook or lastDeliveredReport without a deadlock.
        std::lock_guard lock(m_lock);
        hooks = m_hooks;
    }
    // Hooks run in the order they were added, each on what the one before it returned.
    for (const auto& hook : hooks)
        report = hook(report);
    std::string json = jsonText(report);

    // Everything is prepared: while the other threads are held, only the file is written.
    std::string error;
    std::optional<std::string> stored;
    ThreadSuspension::suspendOthers();
    // Whatever is thrown must be caught here, or resumeOthers would be skipped and the other
    // threads would stay held.
    try {
        stored = m_spool->add(json, error, replacing);
    } catch (...) {
        error = "no memory to store it";
    }
    ThreadSuspension::resumeOthers();

    if (!stored) {
        // One line: the report holds the page's last log lines, some below the log level, and
        // the log file is what users send to support.
        Log::msgFormat("Crash reports: a report could not be stored (%@): %@", error, failureSummary(failure));
        return false;
    }
    // Must come after resumeOthers: a held thread may own m_deliveryLock, and waiting for it would
    // then never end.
    scheduleDelivery();
    return true;
}

void CrashReporter::scheduleDelivery()
{
    {
        std::lock_guard lock(m_deliveryLock);
        // Without a thread nobody would ever clear m_deliveryWanted, and waitUntilIdle would wait
        // for good.
        if (!m_deliveryThread.joinable())
            return;
        m_deliveryWanted = true;
    }
    // waitUntilIdle sleeps on the same condition variable, so waking just one waiter could miss
    // the delivery thread.
    m_deliveryWake.notify_all();
}

void CrashReporter::waitUntilIdle()
{
    std::unique_lock lock(m_deliveryLock);
    // m_delivering covers the time in which the request is already cleared but its pass still
    // runs. Without a delivery thread both flags are false and this returns at once.
    m_deliveryWake.wait(lock, [this] { return (!m_deliveryWanted && !m_delivering) || m_stopping; });
}

void CrashReporter::deliveryLoop()
{
    std::unique_lock lock(m_deliveryLock);
    while (true) {
        m_deliveryWake.wait(lock, [this] { return m_deliveryWanted || m_stopping; });
        if (m_stopping)
            return;
        // Cleared before the pass, not after: a report stored once pending has made its list sets
        // it again and gets a pass of its own.
        m_deliveryWanted = false;
        m_delivering = true;
        // Released for the whole pass, so a thread that calls notify does not wait here for the
        // network.
        lock.unlock();
        // An exception that left the thread's function would end the process.
        try {
            deliverPending();
        } catch (...) {
            Log::msg("Crash reports: delivery failed; the reports stay in the spool");
        }
        lock.lock();
        m_delivering = false;
        m_deliveryWake.notify_all();
    }
}

void CrashReporter::deliverPending()
{
    if (!m_settings.notifies() || !m_settings.canDeliver())
        return;
    for (const auto& name : m_spool->pending()) {
        if (wasSent(name))
            continue;
        // A file that cannot be read is passed over and stays for a later pass.
        auto json = m_spool->read(name);
        if (!json)
            continue;
        if (!valueFromJSONText(*json)) {
            // Not something the server could take, now or later.
            Log::msgFormat("Crash reports: %@ is not a report; removed", name);
            m_spool->remove(name);
            continue;
        }
        auto outcome = m_sender->send(m_settings.endpoint, m_settings.apiKey, *json);
        // Nothing here retries on a timer; the next try comes with the next call of
        // scheduleDelivery.
        if (!outcome.accepted) {
            Log::msgFormat("Crash reports: %@ not sent (%@); it stays in the spool", name, outcome.failure);
            return; // the service is away: the rest wait for the next try, in order
        }
        Log::msgFormat("Crash reports: %@ sent", name);
        // Done before the observer is called, so an observer that throws cannot cause the same
        // report to be sent twice.
        retireSent(name);
        DeliveredObserver observer;
        {
            std::lock_guard lock(m_lock);
            m_lastDelivered = *json;
            observer = m_deliveredObserver;
        }
        // Called on a copy and without m_lock, so the observer may call lastDeliveredReport, which
        // already gives this report.
        if (observer)
            observer(*json);
    }
}

void CrashReporter::retireSent(const std::string& name)
{
    std::string error;
    switch (m_spool->retire(name, error)) {
    case CrashSpool::Retired::Removed:
        return;
    // An empty file is skipped by pending and deleted by removeLeftovers at a later start.
    case CrashSpool::Retired::Emptied:
        Log::msgFormat(
            "Crash reports: %@ could not be removed (%@); emptied instead, so it is not sent again", name, error);
        return;
    case CrashSpool::Retired::Kept: {
        Log::msgFormat("Crash reports: %@ could not be removed (%@); this run does not send it again", name, error);
        std::lock_guard lock(m_lock);
        // pending goes on listing this file; wasSent makes deliverPending skip it. The set lives
        // in memory, so it holds for this run only.
        m_sentButKept.insert(name);
        return;
    }
    }
}

bool CrashReporter::wasSent(const std::string& name) const
{
    std::lock_guard lock(m_lock);
    return m_sentButKept.contains(name);
}

std::optional<std::string> CrashReporter::lastDeliveredReport() const
{
    std::lock_guard lock(m_lock);
    return m_lastDelivered;
}
