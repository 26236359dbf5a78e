#pragma once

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
    // Sees every line before the sinks; returns false to drop it.
    using Hook = std::function<bool(const std::string& hookLine)>;

    static void ensureInitialized();
    static void msg(std::string_view text);

    // printf-style format with %@ for a value's text (see util/ObjectFormat.h).
    template<typename... Args> static void msgFormat(const char* format, const Args&... args)
    {
        msg(objectFormat(format, { FormatArg(args)... }));
    }

    static int indent();
    static void setIndent(int level);
    static std::string nameForThread();
    static std::string logFileName();
    static void setHook(Hook);
    static void flush();

    // The log window is built by the GTK side, which registers itself here.
    static void setWindowPresenter(LogWindowPresenter*);
    static void showWindow(bool show);
    static bool isDebugLogWindowActive();
};
