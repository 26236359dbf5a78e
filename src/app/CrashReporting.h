#pragma once

#include "crash/ReportSender.h"

#include <functional>
#include <memory>
#include <string>

class CrashReporter;
class ExceptionHook;

// The host's crash reporting, set up by the startup sequence once debug mode is decided: the
// crash-report client with the build's settings, the fatal-signal recorder and, when error
// reporting is on, the exception hook with its alert. The composition root stops it at quit:
// stop() on the main thread, then the blocking end of the delivery thread (endDelivery()).
class CrashReporting {
public:
    // Runs script in the page's main frame (on the main thread).
    using PageScriptRunner = std::function<void(const std::string& code, const std::string& description)>;

    // Each report the service accepted is shown to the bundled page's panel through `runScript`,
    // if the page has one. `sender` posts the reports (null: libcurl).
    CrashReporting(bool reportingEnabled, const std::string& appVersion, PageScriptRunner runScript,
        std::unique_ptr<ReportSender> sender = nullptr);
    // Stops, and ends the delivery thread, waiting for it however long it takes.
    ~CrashReporting();
    CrashReporting(const CrashReporting&) = delete;
    CrashReporting& operator=(const CrashReporting&) = delete;

    // The title of the developer menu's information item.
    const std::string& menuTitle() const { return m_menuTitle; }

    // On the main thread: failures are no longer hooked and the page is no longer told.
    void stop();
    // The delivery thread's end: joins it (after the report in hand, if any). Owns the client, so
    // it may run after this object is gone.
    std::function<void()> endDelivery();

    // A native failure that the page agent raised in the web process, seen by the hook as one
    // of the host's own.
    static void nativeFailureInPage(const std::string& name, const std::string& reason);

    // What a report delivered on the delivery thread finds on the main thread.
    struct PageSide;

private:
    std::string m_menuTitle;
    std::shared_ptr<CrashReporter> m_reporter;
    std::unique_ptr<ExceptionHook> m_hook;
    std::shared_ptr<PageSide> m_pageSide;
};
