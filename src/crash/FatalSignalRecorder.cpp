/*
 * Writes and reads back one text format for fatal signals. install() fills static buffers and
 * hooks the signals; when one strikes, the handler lets the first arrival write header, signal,
 * time, frames, log lines and memory map, then restores the default action. At a later start
 * records() lists the finished files and failureFromRecord() parses one. The words that begin the
 * written lines are the parser's keys, so both sides must change together, and code reached from
 * the handler must neither allocate nor take a lock.
 */
#include "crash/FatalSignalRecorder.h"

#include "log/LastLogRing.h"
#include "util/GUniquePtr.h"
#include "util/NoFollowFiles.h"
#include "util/ProcessStamp.h"

#define UNW_LOCAL_ONLY
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <glib.h>
#include <libunwind.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* s_recordSuffix = ".signal";
// The parser refuses text that does not begin with exactly these bytes, newline included.
constexpr const char* s_recordMagic = "PXFATAL 1\n";
constexpr int s_fatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr int s_maxFrames = 64;

// Prepared at install time; the handler only reads them.
char s_temporaryPath[4096];
char s_finalPath[4096];
char s_header[1024];
size_t s_headerLength = 0;
void* s_frames[s_maxFrames + 8];
char s_copyBuffer[4096];
// Set by the first fatal signal and never cleared. A different fatal signal raised while recording
// therefore goes straight to the default action instead of starting a second record over the same
// buffers.
std::atomic<bool> s_handling { false };
std::atomic<FatalSignalRecorder::LifetimeText> s_lifetimeText { nullptr };

// Every write is checked: a record that could not be written whole (a full disk) never
// reaches its final name.
bool writeAll(int fd, const char* bytes, size_t length)
{
    // write() may take only part of the bytes, so the loop advances by what was taken; an
    // interrupted call is simply repeated.
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

bool writeText(int fd, const char* text)
{
    return writeAll(fd, text, strlen(text));
}

// Decimal or hexadecimal digits without the C library's formatting (not safe in a handler).
bool writeNumber(int fd, uint64_t value, unsigned base)
{
    // Filled from the end backwards: 42 in base 10 puts '2' at index 23 and '4' at 22, then two
    // bytes are written from index 22. The largest 64-bit value needs 20 decimal digits, so 24 are
    // enough, and the do-while gives zero its one digit.
    char digits[24];
    size_t at = sizeof digits;
    do {
        digits[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && at > 0);
    return writeAll(fd, digits + at, sizeof digits - at);
}

bool writeRecord(int fd, int signalNumber)
{
    // Once `written` is false, the later steps write nothing more, and record() discards the file.
    bool written = writeAll(fd, s_header, s_headerLength) && writeText(fd, "signal ")
        && writeNumber(fd, uint64_t(signalNumber), 10);
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    written = written && writeText(fd, "\ntime ") && writeNumber(fd, uint64_t(now.tv_sec), 10) && writeText(fd, "\n");

    int count = unw_backtrace(s_frames, s_maxFrames);
    for (int i = 0; written && i < count; ++i) {
        written = writeText(fd, "frame 0x") && writeNumber(fd, reinterpret_cast<uintptr_t>(s_frames[i]), 16)
            && writeText(fd, "\n");
    }

    const auto& lines = LastLogRing::shared().signalSafeCopy();
    uint32_t held = lines.count.load();
    uint32_t next = lines.next.load();
    for (uint32_t i = 0; written && i < held && i < LastLogRing::capacity; ++i) {
        // Walks from the oldest held line to the newest. If the capacity were 8, with next 3 and 5
        // lines held, the start is (3 + 8 - 5) % 8 = 6 and the slots read are 6, 7, 0, 1, 2.
        // Adding the capacity first keeps the unsigned subtraction from wrapping.
        uint32_t slot = (next + LastLogRing::capacity - held + i) % LastLogRing::capacity;
        uint32_t length = lines.lengths[slot].load();
        // The length is loaded once and clamped to the slot size, so the write cannot run past the
        // slot whatever value was read.
        written = writeText(fd, "log ")
            && writeAll(fd, lines.slots[slot].data(), length < LastLogRing::slotSize ? length : LastLogRing::slotSize)
            && writeText(fd, "\n");
    }

    written = written && writeText(fd, "maps\n");
    // Frame addresses mean something only together with this process's memory map, which is gone
    // by the next start. A map that cannot be opened leaves the section empty without failing the
    // record.
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        ssize_t n;
        while (written && (n = read(maps, s_copyBuffer, sizeof s_copyBuffer)) > 0)
            written = writeAll(fd, s_copyBuffer, size_t(n));
        close(maps);
    }
    return written;
}

void record(int signalNumber)
{
    // A new file or none: whatever was put at this name is never written through.
    int fd = open(s_temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    bool written = writeRecord(fd, signalNumber);
    // The calls stand on the left of && so that they run even after a failed write; the other way
    // round, the descriptor would stay open.
    written = fsync(fd) == 0 && written;
    written = close(fd) == 0 && written;
    if (!written) {
        unlink(s_temporaryPath);
        return;
    }
    // Both names lie in the same folder, so the rename is atomic and a reader sees the whole
    // record or none.
    rename(s_temporaryPath, s_finalPath);
}

void onFatalSignal(int signalNumber, siginfo_t*, void*) noexcept
{
    int savedErrno = errno;
    if (!s_handling.exchange(true))
        record(signalNumber);
    // The signal's default course: the process ends as it would have without us.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    errno = savedErrno;
    // The signal is blocked while its own handler runs, so this one stays pending and takes the
    // default action when the handler returns.
    raise(signalNumber);
}

// Refuses text that does not fit instead of cutting it, since a shortened path would name another
// file. The terminator counts: 4095 characters are the most for a 4096-byte buffer.
bool copyInto(char* buffer, size_t size, const std::string& text)
{
    if (text.size() + 1 > size)
        return false;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

const char* signalName(int number)
{
    switch (number) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return "SIGNAL";
}

} // namespace

void FatalSignalRecorder::setLifetimeText(LifetimeText text)
{
    s_lifetimeText = text;
}

FatalSignalRecorder::LifetimeText FatalSignalRecorder::lifetimeText()
{
    return s_lifetimeText.load();
}

// The handlers are set last, after the buffers they read are complete. False means that no handler
// was set, because the folder could not be made or a path or the header was too long.
bool FatalSignalRecorder::install(const std::string& spoolFolder, const std::string& appVersion, double launchedSeconds)
{
    if (g_mkdir_with_parents(spoolFolder.c_str(), 0700) != 0)
        return false;
    // Microseconds come first so that sorting by name sorts by launch time: 1700000000.5 seconds
    // in process 4321 gives "1700000000500000-4321".
    std::string name = std::to_string(static_cast<long long>(launchedSeconds * 1e6)) + "-" + std::to_string(getpid());
    std::string header
        = std::string(s_recordMagic) + "launched " + std::to_string(launchedSeconds) + "\nversion " + appVersion + "\n";
    // The temporary name cannot be guessed from the launch time and process ID, so nothing can
    // be waiting at it; it names this process, so a later start tells a leftover from a record
    // being written.
    std::string temporary = ".tmp-" + ProcessStamp::current() + "-" + NoFollow::randomNamePart();
    if (!copyInto(s_temporaryPath, sizeof s_temporaryPath, spoolFolder + "/" + temporary)
        || !copyInto(s_finalPath, sizeof s_finalPath, spoolFolder + "/" + name + s_recordSuffix)
        || !copyInto(s_header, sizeof s_header, header))
        return false;
    s_headerLength = header.size();

    // The first unwind sets libunwind up (it may allocate): done now, not in the handler.
    unw_backtrace(s_frames, s_maxFrames);

    // Its own stack, so that a thread that ran out of stack can still be recorded.
    static constexpr size_t alternateStackSize = 64 * 1024;
    // Never freed, because the handler may need it until the process ends. SA_ONSTACK below is
    // what makes the handler switch to it.
    static char* s_alternateStack = new char[alternateStackSize];
    stack_t alternate = {};
    alternate.ss_sp = s_alternateStack;
    alternate.ss_size = alternateStackSize;
    sigaltstack(&alternate, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int number : s_fatalSignals)
        sigaction(number, &action, nullptr);
    return true;
}

// A folder that cannot be opened gives an empty list. A file called just ".signal" is passed over,
// as the suffix needs a name before it.
std::vector<std::string> FatalSignalRecorder::records(const std::string& spoolFolder)
{
    std::vector<std::string> names;
    GUniquePtr<GDir> dir(g_dir_open(spoolFolder.c_str(), 0, nullptr));
    if (!dir)
        return names;
    while (const char* name = g_dir_read_name(dir.get())) {
        std::string entry = name;
        if (entry.size() > strlen(s_recordSuffix) && entry.ends_with(s_recordSuffix) && !entry.starts_with(".tmp-"))
            names.push_back(entry);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Needs the opening line, the maps marker and a nonzero signal number; without one of them there
// is no failure to report. Lines with other keys, such as "version", are skipped.
std::optional<CrashReporter::Failure> FatalSignalRecorder::failureFromRecord(std::string_view text)
{
    if (!text.starts_with(s_recordMagic))
        return std::nullopt;
    size_t mapsAt = text.find("\nmaps\n");
    if (mapsAt == std::string_view::npos)
        return std::nullopt;

    CrashReporter::Failure failure;
    // The 6 is the length of the marker with both its newlines. The map travels with the failure
    // because the addresses belong to the process that ended, not to this one.
    failure.mapsText = std::string(text.substr(mapsAt + 6));
    std::istringstream lines(std::string(text.substr(strlen(s_recordMagic), mapsAt - strlen(s_recordMagic))));
    std::string line;
    int signalNumber = 0;
    double launched = 0;
    double time = 0;
    Value::Array lastLog;
    while (std::getline(lines, line)) {
        // Splits at the first space only, so "log a b" gives the key "log" and the value "a b",
        // and the spaces inside a log line survive.
        auto space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "signal")
            signalNumber = atoi(value.c_str());
        else if (key == "time")
            time = g_ascii_strtod(value.c_str(), nullptr);
        else if (key == "launched")
            launched = g_ascii_strtod(value.c_str(), nullptr);
        else if (key == "frame")
            failure.stackAddresses.push_back(g_ascii_strtoull(value.c_str(), nullptr, 16));
        else if (key == "log")
            lastLog.emplace_back(value);
    }
    if (!signalNumber)
        return std::nullopt;
    failure.name = signalName(signalNumber);
    failure.reason = "Fatal signal " + std::to_string(signalNumber) + " (" + strsignal(signalNumber) + ")";
    failure.unhandled = true;
    if (auto lifetime = lifetimeText(); lifetime && launched > 0)
        failure.information.append("__PD_AppLifetime", Value(lifetime(launched, time)));
    failure.information.append("__PD_LastLog", Value(std::move(lastLog)));
    return failure;
}
