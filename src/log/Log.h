#pragma once

#include "log/LogConfig.h"
#include "util/ObjectFormat.h"

#include <functional>
#include <string>
#include <string_view>

class LogWindowPresenter;

// The single process-wide log. Every line of a message goes to the console (standard error),
// the log window while it is open, and the log file in the documents folder, in the calling
// thread, before msg() returns (unless the log is paused from the log window).
class Log {
public:
    // Set by the host before the first line; later calls change only what follows.
    static void configure(LogConfig);

    // Sees every line before the sinks; returns false to drop it.
    using Hook = std::function<bool(const std::string& hookLine)>;

    static void ensureInitialized();
    static void msg(std::string_view text);

    // printf-style format with %@ for a value's text (see util/ObjectFormat.h).
    template <typename... Args> static void msgFormat(const char* format, const Args&... args)
    {
        msg(objectFormat(format, { FormatArg(args)... }));
    }

    static int indent();
    static void setIndent(int level);
    static std::string nameForThread();
    static std::string logFileName();
    static void setHook(Hook);
    static void flush();

    // One item straight into one sink's queue (already a full line of that sink), then a flush.
    // The window item is dropped while the window is not active.
    static void rawWriteToNSLog(std::string item);
    static void rawWriteToWindow(std::string item);
    static void rawWriteToFile(std::string item);
    // Appends one item to the log file now; a failure drops it silently.
    static void appendToLogFile(std::string_view item);

    // Paused (false) holds every sink's items until running again and flushed (the log window's
    // Pause/Go button).
    static void setRunning(bool running);
    static bool isRunning();

    static int processIdentifier();
    static std::string processName();

    // The log window is built by the GTK side, which registers itself here.
    static void setWindowPresenter(LogWindowPresenter*);
    static void showWindow(bool show);
    static bool isDebugLogWindowActive();
};
