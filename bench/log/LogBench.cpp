// What one log line costs against the file append it cannot avoid (open, write, close).
#include "log/LastLogRing.h"
#include "log/Log.h"
#include "log/LogFile.h"
#include "log/LogTesting.h"
#include "log/LogTimestamp.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <string>

namespace {

// Gives each benchmark run a log path in a folder of its own and removes both afterwards. The file
// goes first, since only an empty folder can be removed.
class TemporaryLog {
public:
    TemporaryLog()
    {
        char* folder = g_dir_make_tmp("plivox-logbench-XXXXXX", nullptr);
        m_folder = folder ? folder : "/tmp";
        g_free(folder);
        m_path = m_folder + "/Plivox Desktop.log";
    }
    ~TemporaryLog()
    {
        g_remove(m_path.c_str());
        g_rmdir(m_folder.c_str());
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

// The same message BM_LogMessage formats, already carrying a prefix and line ending, so both
// append a line of similar size.
const char* s_line = "2024-03-05 14:07:09 p1F4 t000   Request finished: 200, 1432 bytes in 0.084 s\r\n";

void BM_BareFileAppend(benchmark::State& state)
{
    TemporaryLog log;
    for (auto _ : state)
        benchmark::DoNotOptimize(appendToLogFile(log.path(), s_line));
}
BENCHMARK(BM_BareFileAppend);

// Times the whole path of a line, from formatting to the file. The log is reset first because the
// library may call this function several times while it settles the iteration count.
void BM_LogMessage(benchmark::State& state)
{
    TemporaryLog log;
    resetLogForTesting();
    Log::configure({ { "bench" }, "", "", "log-bench", log.path() });
    // Replaces the console output, so that the terminal's speed stays out of the figure.
    setLogConsoleWriterForTesting([](const std::string& item) { benchmark::DoNotOptimize(item.data()); });
    Log::ensureInitialized();
    for (auto _ : state)
        Log::msgFormat("Request finished: %d, %lu bytes in %.3f s", 200, 1432UL, 0.084);
    // Runs before the destructor of the temporary log, so the log has let go of this configuration
    // when its file is deleted.
    resetLogForTesting();
}
BENCHMARK(BM_LogMessage);

void BM_Timestamp(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(logTimestampNow());
}
BENCHMARK(BM_Timestamp);

// The last-lines ring on the log's hook, against BM_LogMessage without it (target: at most 1.1
// times the plain line).
void BM_LogMessageWithLastLogRing(benchmark::State& state)
{
    TemporaryLog log;
    resetLogForTesting();
    Log::configure({ { "bench" }, "", "", "log-bench", log.path() });
    setLogConsoleWriterForTesting([](const std::string& item) { benchmark::DoNotOptimize(item.data()); });
    installLastLogRing();
    Log::ensureInitialized();
    for (auto _ : state)
        Log::msgFormat("Request finished: %d, %lu bytes in %.3f s", 200, 1432UL, 0.084);
    resetLogForTesting();
}
BENCHMARK(BM_LogMessageWithLastLogRing);

} // namespace

BENCHMARK_MAIN();
