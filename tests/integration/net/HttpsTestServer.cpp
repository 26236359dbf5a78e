/*
 * Starts a Python HTTPS server as a child process for the network tests and tells them where it
 * listens. Construction finds or makes the day's certificates, launches the server and reads its
 * output line by line: a name and port for each certificate, then a line that says it is ready.
 * Destruction closes the server's input and waits for it to go. Both run the main loop while they
 * wait, so they belong on the thread that runs it.
 */
#include "HttpsTestServer.h"

#include "util/GUniquePtr.h"

#include <glib/gstdio.h>
#include <stdexcept>

namespace {

// Applies to each line read from the server, not to the whole start.
constexpr int s_startTimeoutMilliseconds = 30000;

// Empties the folder before removing it, as g_rmdir takes only an empty one. Errors are ignored,
// and a path that cannot be listed skips the loop.
void removeTree(const std::string& path)
{
    GRefPtr<GFile> file = adoptGRef(g_file_new_for_path(path.c_str()));
    GRefPtr<GFileEnumerator> children = adoptGRef(g_file_enumerate_children(
        file.get(), G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
    while (children) {
        GFileInfo* info = nullptr;
        GFile* child = nullptr;
        // The enumerator owns info and child, so neither is released here. The end of the list is
        // a successful call with a null info; a failed call stops the loop too.
        if (!g_file_enumerator_iterate(children.get(), &info, &child, nullptr, nullptr) || !info)
            break;
        if (g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY) {
            GUniquePtr<char> childPath(g_file_get_path(child));
            removeTree(childPath.get());
        } else
            g_file_delete(child, nullptr, nullptr);
    }
    g_rmdir(path.c_str());
}

} // namespace

// Certificates are made once a day per build tree and shared by the test processes (each
// test case runs in a process of its own); they stay valid for two days.
static std::string certificateFolder(const std::string& fixtures)
{
    // The day is taken in UTC, so processes with different time zones agree on the folder name.
    GUniquePtr<GDateTime> now(g_date_time_new_now_utc());
    GUniquePtr<char> day(g_date_time_format(now.get(), "%Y%m%d"));
    std::string parent = PX_BINARY_DIR "/tests";
    std::string folder = parent + "/https-certs-" + day.get();
    // The presence of this file stands for a finished set, since a folder gets its final name
    // after the script has succeeded.
    if (g_file_test((folder + "/selfsigned.pem").c_str(), G_FILE_TEST_EXISTS))
        return folder;

    g_mkdir_with_parents(parent.c_str(), 0700);
    std::string pattern = parent + "/https-certs-XXXXXX";
    // g_mkdtemp replaces the X's in place, so from here on pattern holds the path of the real
    // folder.
    if (!g_mkdtemp(pattern.data()))
        throw std::runtime_error("no folder for the certificates");
    std::string makeCerts = fixtures + "/make-certs.sh";
    const char* makeArgv[] = { "/bin/bash", makeCerts.c_str(), pattern.c_str(), nullptr };
    gint status = 0;
    GUniquePtr<GError> error;
    // Two ways to fail: the shell could not be started, or the script ended with a bad status.
    // Either way the half-made folder is removed.
    if (!g_spawn_sync(nullptr, const_cast<char**>(makeArgv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
            nullptr, &status, &GOutPtr(error))
        || !g_spawn_check_wait_status(status, nullptr)) {
        removeTree(pattern);
        throw std::runtime_error("make-certs.sh failed");
    }
    // Made complete under a private name, then published in one step; another process may
    // have published first, and then its set is used.
    if (g_rename(pattern.c_str(), folder.c_str()) < 0)
        removeTree(pattern);
    return folder;
}

// Returns once the server has reported ready, so origin() can be called right away.
HttpsTestServer::HttpsTestServer()
{
    std::string fixtures = PX_SOURCE_DIR "/tests/fixtures/https";
    m_folder = certificateFolder(fixtures);
    GUniquePtr<GError> error;

    std::string serverScript = fixtures + "/server.py";
    // The output pipe carries the port lines; the input pipe stays open as the sign that the
    // server is still wanted. The arguments are the certificate folder and the certificates to
    // serve.
    m_process = adoptGRef(
        g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
            &GOutPtr(error), "/usr/bin/python3", serverScript.c_str(), m_folder.c_str(), "good", "expired", "wronghost",
            "selfsigned", nullptr));
    if (!m_process)
        throw std::runtime_error(std::string("server.py did not start: ") + error->message);

    GRefPtr<GDataInputStream> lines = adoptGRef(g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process.get())));
    bool ready = false;
    bool failed = false;
    while (!ready && !failed) {
        // The callback writes into this local, so the loop body must not be left while a read is
        // pending.
        struct Read {
            bool done { false };
            GUniquePtr<char> line;
        } read;
        // Read asynchronously, because a blocking read could not be given a time limit.
        g_data_input_stream_read_line_async(
            lines.get(), G_PRIORITY_DEFAULT, nullptr,
            [](GObject* stream, GAsyncResult* result, gpointer data) {
                auto* read = static_cast<Read*>(data);
                read->line.reset(
                    g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(stream), result, nullptr, nullptr));
                read->done = true;
            },
            &read);
        if (!runMainLoopUntil([&] { return read.done; }, s_startTimeoutMilliseconds)) {
            // The pending read must finish before `read` goes away: stop the server first.
            g_subprocess_force_exit(m_process.get());
            runMainLoopUntil([&] { return read.done; }, 5000);
            throw std::runtime_error("server.py did not get ready");
        }
        // No line means that the output ended, which happens when the server exits early.
        if (!read.line) {
            failed = true;
            break;
        }
        std::string line = read.line.get();
        if (line == "ready") {
            ready = true;
            break;
        }
        // For example "good 40123" stores 40123 under "good". A line without a blank is passed
        // over.
        auto blank = line.find(' ');
        if (blank != std::string::npos)
            m_ports[line.substr(0, blank)] = std::stoi(line.substr(blank + 1));
    }
    if (!ready)
        throw std::runtime_error("server.py ended before it was ready");
}

HttpsTestServer::~HttpsTestServer()
{
    if (m_process) {
        // Closing its input ends the server; force it if it does not go.
        g_output_stream_close(g_subprocess_get_stdin_pipe(m_process.get()), nullptr, nullptr);
        bool exited = false;
        // The callback sets a local flag, so after a forced exit the loop runs again to let it
        // arrive before the flag goes away.
        g_subprocess_wait_async(
            m_process.get(), nullptr, [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; },
            &exited);
        if (!runMainLoopUntil([&] { return exited; }, 5000)) {
            g_subprocess_force_exit(m_process.get());
            runMainLoopUntil([&] { return exited; }, 5000);
        }
    }
}

// Throws for a name the server did not report, so a mistyped certificate shows up at once and not
// as a failed connection.
std::string HttpsTestServer::origin(const std::string& certificate) const
{
    auto found = m_ports.find(certificate);
    if (found == m_ports.end())
        throw std::runtime_error("no server for " + certificate);
    return "https://127.0.0.1:" + std::to_string(found->second);
}

// Writes two lower-case digits for each byte, high half first: 0xAF gives 10 and 15, so "af".
// Going through unsigned char keeps bytes above 127 from becoming negative indexes.
std::string hexQueryValue(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}
