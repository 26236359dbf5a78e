/*
 * Prints a crash report's events to the log as nested blocks and hands the report back.
 * beforeNotifyHook checks the type at each level before it looks inside, so a report of an
 * unexpected shape gives a shorter outline, not an error. The lifetimes of the ScopedLogMessage
 * objects follow the braces and loop bodies, so moving a brace changes the nesting of the log. The
 * detailed dump reaches dumpStacktrace through the formatter registered under "stacktrace".
 */
#include "crash/BeforeNotifyHook.h"

#include "log/DiagnosticDumps.h"
#include "log/LastLogRing.h"
#include "log/Log.h"
#include "log/ScopedLogMessage.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex s_hookLock;

// A missing field becomes "(null)", so a frame or exception that lacks one still gets its line.
std::string textOf(const Value* value)
{
    if (!value)
        return "(null)";
    if (value->isString())
        return value->asString();
    return dumpObject(*value);
}

// "/usr/lib/libc.so.6" gives "libc.so.6"; text without a slash, such as "(null)", stays whole.
std::string lastPathComponent(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string dumpStacktrace(const Value& frames, int32_t level)
{
    std::string indent = getIndentStr(level + 1);
    std::string text = "(\n";
    text += indent + "ID frameAddress machoLoadAddress symbolAddress machoFile!method\n";
    if (frames.isArray()) {
        unsigned long index = 0;
        for (const auto& frame : frames.asArray()) {
            // Declared before entry, which may refer to it: a frame that is no dictionary gives a
            // row of "(null)" fields and still uses up its index.
            const Value::Dictionary empty;
            const auto& entry = frame.isDictionary() ? frame.asDictionary() : empty;
            char number[24];
            // Padded to four places, so the columns stay aligned up to frame 9999.
            snprintf(number, sizeof number, "%4lu", index++);
            text += indent + number + " " + textOf(entry.find("frameAddress")) + " "
                + textOf(entry.find("machoLoadAddress")) + " " + textOf(entry.find("symbolAddress")) + " "
                + lastPathComponent(textOf(entry.find("machoFile"))) + "!" + textOf(entry.find("method")) + "\n";
        }
    }
    text += getIndentStr(level) + ")";
    return text;
}

Value beforeNotifyHook(const Value& report, LastLogRing& ring)
{
    // Declared first and so destroyed last: the ring is still suspended while the scoped messages
    // below end.
    ScopedIncrementer suspension(ring.suspensions());
    std::lock_guard lock(s_hookLock);
    auto outer = ScopedLogMessage::newWithMsg("PD's global before-notify hook handling");

    const Value* events = report.isDictionary() ? report.asDictionary().find("events") : nullptr;
    // list may refer to this, so it has to live as long as list does; the count line then says 0.
    Value::Array noEvents;
    const Value::Array& list = events && events->isArray() ? events->asArray() : noEvents;
    Log::msgFormat("%lu events to send. First I'll show you a summary, then the detailed data.",
        static_cast<unsigned long>(list.size()));
    {
        auto summary = ScopedLogMessage::newWithMsg("Summary:");
        for (const auto& event : list) {
            auto eventScope = ScopedLogMessage::newWithMsg("*****Event");
            const Value* exceptions = event.isDictionary() ? event.asDictionary().find("exceptions") : nullptr;
            if (!exceptions || !exceptions->isArray())
                continue;
            for (const auto& exception : exceptions->asArray()) {
                if (!exception.isDictionary())
                    continue;
                auto exceptionScope = ScopedLogMessage::newWithMsg("Exception");
                Log::msgFormat("errorClass: %@", textOf(exception.asDictionary().find("errorClass")));
                Log::msgFormat("message: %@", textOf(exception.asDictionary().find("message")));
            }
        }
    }
    {
        auto detailed = ScopedLogMessage::newWithMsg("Detailed data:");
        DumpFormatters formatters;
        formatters.emplace("stacktrace", dumpStacktrace);
        Log::msgFormat("%@", dumpArray(list, formatters, 0));
    }
    return report;
}
