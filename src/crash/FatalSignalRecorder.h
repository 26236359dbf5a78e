#pragma once

#include "crash/CrashReporter.h"

#include <optional>
#include <string>
#include <string_view>

// Records a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) into the spool folder, for
// the next launch to turn into a report and send. Every byte but the signal's own (its number,
// the time, the return addresses, the last log lines, the memory map) is prepared when the
// recorder is installed; the handler only writes, with system calls that are safe in a signal
// handler, to a new temporary file under an unguessable name (never through a link) that it
// renames into place only when every write, the sync and the close succeeded (otherwise the
// temporary is removed: a full disk leaves no record). Then the signal takes its default course.
class FatalSignalRecorder {
public:
    // Once, at startup, after the spool folder is known.
    static bool install(const std::string& spoolFolder, const std::string& appVersion, double launchedSeconds);

    // Records left by earlier runs in the folder: file names, oldest first.
    static std::vector<std::string> records(const std::string& spoolFolder);
    // A record's text as a failure to report; none when it is not a whole record.
    static std::optional<CrashReporter::Failure> failureFromRecord(std::string_view text);

    // The information entries every report carries, filled in by the host: "__PD_AppLifetime"
    // from the launch and failure times. Without it a record's report has no lifetime entry.
    using LifetimeText = std::string (*)(double launchedSeconds, double nowSeconds);
    static void setLifetimeText(LifetimeText);
    static LifetimeText lifetimeText();
};
