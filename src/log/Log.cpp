/*
 * Splits each message into lines, offers them to the hook and queues the kept ones for the
 * console, the file and an active window. Each rawWriteTo function that queues an item then calls
 * flush(), which drains the queues in batches and writes them to the sinks. The first message
 * initializes the log and writes a header through the same path. Settings are shared behind a
 * mutex, while the indent level, thread key and flushing flag belong to each thread. A pause stops
 * the draining but not the queueing.
 */
#include "log/Log.h"

#include "log/LogConsole.h"
#include "log/LogData.h"
#include "log/LogFile.h"
#include "log/LogLines.h"
#include "log/LogTesting.h"
#include "log/LogTimestamp.h"
#include "log/LogWindowPresenter.h"
#include "util/Value.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <glib.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

// false while the log window has paused the log: nothing leaves the queues.
std::atomic<bool> g_LogIsRunning { true };

namespace {

using ConsoleWriter = std::function<void(const std::string&)>;

// flush() takes settingsLock while it holds flushLock, so code that holds settingsLock must not
// log or flush: msg() takes settingsLock too, and these mutexes are not recursive.
struct LogState {
    // Initialization: once, even when several threads write their first line together.
    std::mutex initLock;
    std::condition_variable initDone;
    std::atomic<bool> initialized { false };
    bool initializing { false };
    // Has a meaning only while initializing is true; both are guarded by initLock.
    std::thread::id initializer;
    // Survives resetLogForTesting(), so initializing again does not register logExit twice.
    bool exitHandlerRegistered { false };

    // Settings read on every line, replaced rarely.
    std::mutex settingsLock;
    LogConfig config;
    // Callers copy the pointer under the lock and call the hook after releasing it, so a hook
    // replaced in the meantime stays alive until that call ends.
    std::shared_ptr<const Log::Hook> hook;
    std::shared_ptr<const ConsoleWriter> consoleWriter;
    int processIdOverride { 0 };

    // Not owned: the presenter must stay alive as long as the log may use it.
    std::atomic<LogWindowPresenter*> presenter { nullptr };

    // One flush at a time, so each sink gets its items in queue order.
    std::mutex flushLock;
};

LogState& state()
{
    // Never destroyed: the exit handler and other threads still log while the process ends.
    static LogState* s_state = new LogState;
    return *s_state;
}

thread_local int t_indentLevel = 0;
thread_local uint64_t t_threadKey = 0;
// True while this thread drains the queues; without it a sink that logs would lock flushLock a
// second time.
thread_local bool t_flushing = false;

uint64_t threadKey()
{
    // Unique for the life of the process, unlike a thread id that a later thread may reuse.
    static std::atomic<uint64_t> s_nextKey { 1 };
    // 0 means no key yet, which is why the counter starts at 1.
    if (!t_threadKey)
        t_threadKey = s_nextKey++;
    return t_threadKey;
}

std::shared_ptr<const Log::Hook> currentHook()
{
    LogState& s = state();
    std::lock_guard lock(s.settingsLock);
    return s.hook;
}

void logExit()
{
    // Without this check msg() would initialize the log, header included, only to say that it
    // closes.
    if (state().initialized)
        Log::msg("Log shutting down.");
}

std::string argumentList(const std::vector<std::string>& arguments)
{
    Value::Array list;
    for (const auto& argument : arguments)
        list.emplace_back(argument);
    return Value(std::move(list)).description();
}

void writeHeader()
{
    // Separates runs in the file: a bare line without timestamp.
    Log::rawWriteToNSLog("\r\n");
    Log::rawWriteToWindow("\r\n");
    Log::rawWriteToFile("\r\n");

    LogConfig config;
    {
        // Copied so that the lock is free again before the calls below, which take it themselves.
        std::lock_guard lock(state().settingsLock);
        config = state().config;
    }
    Log::msg("------------------------------------------------------------");
    Log::msg("Log opened.");
    Log::msgFormat("Process identifier: %d / %@", Log::processIdentifier(), Log::processName());
    Log::msgFormat("Command line arguments: %@", argumentList(config.arguments));
    Log::msgFormat("Running from: %@", config.bundlePath);
    Log::msgFormat("Log file located at: %@", Log::logFileName());
    Log::msgFormat("App bundle version: %@", config.bundleVersion);
}

void writeConsoleItem(const std::shared_ptr<const ConsoleWriter>& writer, const std::string& item)
{
    if (writer)
        (*writer)(item);
    else
        writeToConsole(Log::processName(), Log::processIdentifier(), item);
}

} // namespace

void Log::configure(LogConfig config)
{
    LogState& s = state();
    std::lock_guard lock(s.settingsLock);
    s.config = std::move(config);
}

void Log::ensureInitialized()
{
    LogState& s = state();
    // The path of nearly every message: the acquire pairs with the release store at the end, so
    // initialization is seen as complete without taking the lock.
    if (s.initialized.load(std::memory_order_acquire))
        return;

    std::unique_lock lock(s.initLock);
    // Another thread may have finished between the first check and the lock.
    if (s.initialized)
        return;
    if (s.initializing) {
        // The header lines come back here through msg(): let them through.
        if (s.initializer == std::this_thread::get_id())
            return;
        // Other threads wait for the header, so their first messages come after it.
        s.initDone.wait(lock, [&] { return s.initialized || !s.initializing; });
        return;
    }
    s.initializing = true;
    s.initializer = std::this_thread::get_id();
    // Released before the header is written, because its msg() calls come back here and lock it
    // again.
    lock.unlock();

    try {
        LogData::clear();
        if (!s.exitHandlerRegistered) {
            s.exitHandlerRegistered = true;
            std::atexit(logExit);
        }
        writeHeader();
    } catch (...) {
        // The log never throws; a header cut short still leaves a working log.
    }

    // Reached after a failed header too; otherwise the waiting threads would not be let go.
    lock.lock();
    s.initializing = false;
    s.initialized.store(true, std::memory_order_release);
    lock.unlock();
    s.initDone.notify_all();
}

void Log::msg(std::string_view text)
{
    try {
        ensureInitialized();

        // Gathered once per call, so the pieces of a split message share one timestamp, thread
        // name and indentation.
        std::string threadName = nameForThread();
        std::string indentation = logIndentation(t_indentLevel);
        std::string timestamp = logTimestampNow();
        int processId = processIdentifier();
        auto hook = currentHook();

        for (std::string_view piece : splitLogText(text)) {
            LogLineParts parts { timestamp, threadName, indentation, piece };
            if (hook) {
                bool keep = true;
                try {
                    keep = (*hook)(hookLogLine(parts));
                } catch (...) {
                    // A failing hook must not cost the line.
                }
                // Drops this piece from all the sinks; the pieces after it are still offered to
                // the hook.
                if (!keep)
                    continue;
            }
            rawWriteToNSLog(consoleLogLine(parts));
            rawWriteToWindow(windowLogLine(parts));
            rawWriteToFile(fileLogLine(parts, processId));
        }
    } catch (...) {
        // Out of memory while logging: the message is lost, the caller goes on.
    }
}

int Log::indent()
{
    return t_indentLevel;
}

void Log::setIndent(int level)
{
    t_indentLevel = level;
}

std::string Log::nameForThread()
{
    return LogData::nameForThreadKey(threadKey());
}

std::string Log::logFileName()
{
    LogState& s = state();
    std::lock_guard lock(s.settingsLock);
    return s.config.logFilePath.empty() ? defaultLogFilePath() : s.config.logFilePath;
}

void Log::setHook(Hook hook)
{
    LogState& s = state();
    // An empty hook is stored as null, which msg() takes as no hook at all.
    auto shared = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
    std::lock_guard lock(s.settingsLock);
    s.hook = std::move(shared);
}

void Log::flush()
{
    // A sink that logs while it is being written to: the loop below picks its item up.
    if (t_flushing || !g_LogIsRunning)
        return;
    LogState& s = state();
    try {
        std::lock_guard lock(s.flushLock);
        t_flushing = true;
        std::shared_ptr<const ConsoleWriter> consoleWriter;
        {
            std::lock_guard settings(s.settingsLock);
            consoleWriter = s.consoleWriter;
        }
        // Read once per flush, so a path configured during it counts from the next flush on.
        std::string path = logFileName();
        // Checked between batches: a pause that comes while a batch is being written does not hold
        // back the rest of that batch.
        while (g_LogIsRunning) {
            // The result holds console, window and file items alike. Items queued during the
            // writing are found by the next round.
            LogData::Items items = LogData::clearNSLog();
            if (items.empty())
                break;
            for (const auto& item : items.console)
                writeConsoleItem(consoleWriter, item);
            LogWindowPresenter* presenter = s.presenter;
            // Asked again here, since the window may have become inactive after its items were
            // queued; they are then skipped.
            if (presenter && presenter->isActive()) {
                for (const auto& item : items.window)
                    presenter->append(item);
            }
            for (const auto& item : items.file)
                ::appendToLogFile(path, item);
        }
    } catch (...) {
    }
    // Also reached after an exception; left true, the flag would end flushing on this thread for
    // good.
    t_flushing = false;
}

void Log::rawWriteToNSLog(std::string item)
{
    LogData::addItemToNSLogQueue(std::move(item));
    flush();
}

void Log::rawWriteToWindow(std::string item)
{
    LogWindowPresenter* presenter = state().presenter;
    if (!presenter || !presenter->isActive())
        return;
    LogData::addItemToWindowQueue(std::move(item));
    flush();
    presenter->refreshPauseGoButton();
}

void Log::rawWriteToFile(std::string item)
{
    LogData::addItemToFileQueue(std::move(item));
    flush();
}

void Log::appendToLogFile(std::string_view item)
{
    // Writes past the queue, so it works during a pause too and can land ahead of items still
    // waiting.
    try {
        ::appendToLogFile(logFileName(), item);
    } catch (...) {
    }
}

void Log::setRunning(bool running)
{
    // Changes only the flag: after a pause, the waiting items go out with the next flush().
    g_LogIsRunning = running;
}

bool Log::isRunning()
{
    return g_LogIsRunning;
}

int Log::processIdentifier()
{
    LogState& s = state();
    std::lock_guard lock(s.settingsLock);
    return s.processIdOverride ? s.processIdOverride : static_cast<int>(getpid());
}

std::string Log::processName()
{
    LogState& s = state();
    {
        std::lock_guard lock(s.settingsLock);
        if (!s.config.processName.empty())
            return s.config.processName;
    }
    // GLib returns null when no program name was set, hence the fixed name as the last resort.
    const char* name = g_get_prgname();
    return name ? name : "plivox-desktop";
}

void Log::setWindowPresenter(LogWindowPresenter* presenter)
{
    state().presenter = presenter;
}

void Log::showWindow(bool show)
{
    ensureInitialized();
    if (LogWindowPresenter* presenter = state().presenter)
        presenter->showWindow(show);
}

bool Log::isDebugLogWindowActive()
{
    LogWindowPresenter* presenter = state().presenter;
    return presenter && presenter->isActive();
}

// The next message initializes the log again, with a new header. The indent level is per thread,
// so only the calling thread's goes back to 0.
void resetLogForTesting()
{
    LogState& s = state();
    {
        std::lock_guard lock(s.initLock);
        s.initialized = false;
        s.initializing = false;
    }
    {
        std::lock_guard lock(s.settingsLock);
        s.config = {};
        s.hook = nullptr;
        s.consoleWriter = nullptr;
        s.processIdOverride = 0;
    }
    s.presenter = nullptr;
    g_LogIsRunning = true;
    LogData::clear();
    t_indentLevel = 0;
}

void setLogConsoleWriterForTesting(std::function<void(const std::string&)> writer)
{
    LogState& s = state();
    // An empty writer becomes null, which brings back the real console.
    auto shared = writer ? std::make_shared<const ConsoleWriter>(std::move(writer)) : nullptr;
    std::lock_guard lock(s.settingsLock);
    s.consoleWriter = std::move(shared);
}

void setLogProcessIdForTesting(int processId)
{
    LogState& s = state();
    std::lock_guard lock(s.settingsLock);
    // 0 ends the override, and getpid() is used again.
    s.processIdOverride = processId;
}
