#pragma once

#include "crash/Breadcrumbs.h"
#include "crash/CrashReportSettings.h"
#include "crash/CrashSpool.h"
#include "crash/ReportSender.h"
#include "util/Value.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The crash-report client: makes a report of a failure (the event format below, as JSON),
// stores it in the spool and sends the spool to the error-reporting service on a thread of its
// own, at start and after each new report. A report leaves the spool only once the server has
// accepted it.
//
// A report: {"notifier": {...}, "events": [{"exceptions": [{"errorClass", "message",
// "stacktrace": [...]}], "severity", "unhandled", "metaData": {the failure's information},
// "breadcrumbs": [...], "app": {"version", "releaseStage"}, "device": {...}}]}
class CrashReporter {
public:
    // Sees each report before it is stored and returns what is stored (the host writes its
    // outline to the log there).
    using BeforeNotifyHook = std::function<Value(const Value& report)>;
    // Told each report the server accepted (the JSON text), on the delivery thread.
    using DeliveredObserver = std::function<void(const std::string& json)>;

    struct Failure {
        std::string name; // errorClass
        std::string reason; // message
        Value::Dictionary information; // metaData
        std::string severity { "error" };
        bool unhandled { true };
        std::vector<uint64_t> stackAddresses;
        std::string mapsText; // the failing process's memory map; empty: this process
    };

    CrashReporter(CrashReportSettings, std::unique_ptr<CrashSpool>, std::unique_ptr<ReportSender>);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // The process's client, once the host has started one.
    static CrashReporter* shared();
    static void setShared(CrashReporter*);

    const CrashReportSettings& settings() const { return m_settings; }
    CrashSpool& spool() { return *m_spool; }

    void addBeforeNotifyHook(BeforeNotifyHook);
    void setDeliveredObserver(DeliveredObserver);

    // Removes leftovers of interrupted writes, turns the fatal-signal records of earlier runs
    // into reports and starts delivering the spool.
    void start();

    // The report of the failure as it would be stored (frames named, hooks not yet run).
    Value makeReport(const Failure&) const;
    // Makes, stores and schedules the delivery of a report; other threads are held still while
    // it is stored. Returns false when nothing was stored (the stage does not notify, or the
    // spool refused it: one line in the log then says so and why).
    bool notify(const Failure&);

    void leaveBreadcrumb(std::string_view message) { m_breadcrumbs.leave(message); }
    Breadcrumbs& breadcrumbs() { return m_breadcrumbs; }

    // Sends what the spool holds now (also done by the delivery thread).
    void deliverPending();
    void scheduleDelivery();
    // Waits until the delivery thread has nothing to do (tests).
    void waitUntilIdle();

    std::optional<std::string> lastDeliveredReport() const;

private:
    // notify, for a report that takes the place of the spool's file `replacing` (a record).
    bool store(const Failure&, const std::string& replacing);
    std::string jsonText(const Value& report) const;
    void deliveryLoop();
    // The server has the report: it must not go again, whatever the spool's folder allows.
    void retireSent(const std::string& name);
    bool wasSent(const std::string& name) const;

    CrashReportSettings m_settings;
    std::unique_ptr<CrashSpool> m_spool;
    std::unique_ptr<ReportSender> m_sender;
    Breadcrumbs m_breadcrumbs;

    mutable std::mutex m_lock;
    std::vector<BeforeNotifyHook> m_hooks;
    DeliveredObserver m_deliveredObserver;
    std::optional<std::string> m_lastDelivered;
    // Sent reports that the spool could neither remove nor empty.
    std::set<std::string> m_sentButKept;

    std::mutex m_deliveryLock;
    std::condition_variable m_deliveryWake;
    bool m_deliveryWanted { false };
    bool m_delivering { false };
    bool m_stopping { false };
    std::thread m_deliveryThread;
};
