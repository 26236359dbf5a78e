// The two baselines of the bridge call: a bare unix-socket ping-pong between two processes,
// and a GDBus peer-to-peer method call. Prints "name=median microseconds" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t s_messageSize = 64; // about the size of a small call and its reply
constexpr int s_rounds = 40000;
// The page can only time batches of calls (its clock is coarse) and reports the median of the
// batch means; the baselines are also reported that way, so that like is compared with like.
constexpr size_t s_batch = 1000;

// Takes a copy because it sorts. The samples must not be empty, and an even count gives the upper
// of the two middle values: with 40 samples, index 20.
double medianMicroseconds(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Averages consecutive runs of s_batch samples and takes the median of those averages. The full
// 40000 samples give 40 means; a last incomplete batch is dropped, and fewer than 1000 samples
// give -1.
double medianOfBatchMeans(const std::vector<double>& samples)
{
    std::vector<double> means;
    for (size_t start = 0; start + s_batch <= samples.size(); start += s_batch) {
        double sum = 0;
        for (size_t i = start; i < start + s_batch; ++i)
            sum += samples[i];
        means.push_back(sum / s_batch);
    }
    return means.empty() ? -1 : medianMicroseconds(means);
}

// A figure of -1 means not measured, which main tells from a real time by testing for more than
// zero.
struct Figures {
    double median { -1 };
    double batchMedian { -1 };
};

// A stream socket may hand over a message in pieces, so this reads on until size bytes have
// arrived. End of file and errors both return false, possibly with the buffer partly filled.
bool readFully(int fd, char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t count = read(fd, buffer + done, size - done);
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

// The echo side answers from a GLib main loop, as the host does: the floor of any design
// that answers on the main thread.
void echoFromMainLoop(int fd)
{
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // A hang-up also runs the callback: the read then meets end of file, the loop quits and the
    // child can exit. Without that the parent would wait for it forever.
    g_unix_fd_add(
        fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        +[](int fd, GIOCondition, gpointer loop) -> gboolean {
            char buffer[s_messageSize];
            if (!readFully(fd, buffer, sizeof(buffer))
                || write(fd, buffer, sizeof(buffer)) != static_cast<ssize_t>(sizeof(buffer))) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        loop);
    g_main_loop_run(loop);
}

void echoBlocking(int fd)
{
    char buffer[s_messageSize];
    while (readFully(fd, buffer, sizeof(buffer))) {
        if (write(fd, buffer, sizeof(buffer)) != static_cast<ssize_t>(sizeof(buffer)))
            break;
    }
}

// Forks a child that runs the given echo on one end of a socket pair, and times full round trips
// from the other end. The echo must return once its peer closes, because the parent waits for the
// child before it reports.
Figures pingPong(void (*echo)(int))
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds))
        return {};
    pid_t child = fork();
    if (!child) {
        // While the child held its own copy of the parent's end, the parent's close would not give
        // it an end of file and the echo would never return.
        close(fds[0]);
        echo(fds[1]);
        // Leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent.
        _exit(0);
    }
    close(fds[1]);
    char buffer[s_messageSize] = {};
    std::vector<double> samples;
    samples.reserve(s_rounds);
    // The first 1000 rounds warm up both processes and are not recorded, so 41000 round trips
    // yield 40000 samples.
    for (int i = 0; i < s_rounds + 1000; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (write(fds[0], buffer, sizeof(buffer)) != static_cast<ssize_t>(sizeof(buffer))
            || !readFully(fds[0], buffer, sizeof(buffer)))
            break;
        if (i >= 1000)
            samples.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // Closing before the wait is what ends the echo; the other order would deadlock.
    close(fds[0]);
    waitpid(child, nullptr, 0);
    if (samples.empty())
        return {};
    return { medianMicroseconds(samples), medianOfBatchMeans(samples) };
}

const char* s_introspection = "<node><interface name='com.plivox.Bench'><method name='Ping'>"
                              "<arg type='b' direction='out'/></method></interface></node>";

// Runs in the forked child: starts a server on a socket in a fresh temporary folder, reports its
// address through the pipe, then serves until it is killed.
void runGDBusServer(int readyFd)
{
    GError* error = nullptr;
    char* guid = g_dbus_generate_guid();
    char folder[] = "/tmp/px-bench-XXXXXX";
    g_mkdtemp(folder);
    std::string address = std::string("unix:dir=") + folder;
    GDBusServer* server = g_dbus_server_new_sync(
        address.c_str(), G_DBUS_SERVER_FLAGS_AUTHENTICATION_REQUIRE_SAME_USER, guid, nullptr, nullptr, &error);
    if (!server)
        _exit(1);
    // Static, like the vtable below, so that the connection handler can use it without a capture
    // and still convert to a plain function pointer.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(s_introspection, nullptr);
    static const GDBusInterfaceVTable vtable
        = { [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                GDBusMethodInvocation* invocation,
                gpointer) { g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE)); },
              nullptr, nullptr, {} };
    g_signal_connect(server, "new-connection",
        G_CALLBACK(+[](GDBusServer*, GDBusConnection* connection, gpointer) -> gboolean {
            // The reference keeps the connection open after the handler returns; it is held for
            // the life of the process.
            g_object_ref(connection);
            g_dbus_connection_register_object(
                connection, "/bench", node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
            return TRUE;
        }),
        nullptr);
    g_dbus_server_start(server);
    std::string clientAddress = g_dbus_server_get_client_address(server);
    // The newline tells the parent where the address ends.
    clientAddress += '\n';
    // Sent only once the server has started, so the parent can connect as soon as it has the
    // address.
    if (write(readyFd, clientAddress.data(), clientAddress.size()) < 0)
        _exit(1);
    close(readyFd);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}

// Times Ping calls to a server in a child process, over a direct connection without a message bus.
// Returns the median in microseconds, or -1 when no call was recorded.
double gdbusPeerCall()
{
    int ready[2];
    if (pipe(ready))
        return -1;
    pid_t child = fork();
    if (!child) {
        close(ready[0]);
        runGDBusServer(ready[1]);
        _exit(0);
    }
    // With the parent's write end closed, a child that exits early shows up as end of file instead
    // of leaving the read below blocked.
    close(ready[1]);
    char address[512] = {};
    size_t length = 0;
    // Reads byte by byte up to the newline, leaving room for the terminating zero.
    while (length < sizeof(address) - 1 && read(ready[0], address + length, 1) == 1 && address[length] != '\n')
        ++length;
    address[length] = '\0';
    close(ready[0]);

    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, &error);
    std::vector<double> samples;
    const int rounds = 5000;
    // A failed connection skips the loop altogether. Otherwise the first 500 calls are warm-up and
    // up to 5000 are recorded.
    for (int i = 0; connection && i < rounds + 500; ++i) {
        auto start = std::chrono::steady_clock::now();
        GVariant* reply = g_dbus_connection_call_sync(connection, nullptr, "/bench", "com.plivox.Bench", "Ping",
            nullptr, G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply)
            break;
        g_variant_unref(reply);
        if (i >= 500)
            samples.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // The server's main loop has no end of its own, so the child is stopped by a signal and then
    // reaped.
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (error)
        fprintf(stderr, "gdbus: %s\n", error->message);
    return samples.empty() ? -1 : medianMicroseconds(samples);
}

} // namespace

int main()
{
    // Before GLib starts any thread: both baselines fork.
    Figures bare = pingPong(echoBlocking);
    Figures loop = pingPong(echoFromMainLoop);
    double gdbus = gdbusPeerCall();
    printf("bare_pingpong_us=%.2f\n", bare.median);
    printf("bare_pingpong_batch_us=%.2f\n", bare.batchMedian);
    printf("main_loop_pingpong_us=%.2f\n", loop.median);
    printf("gdbus_peer_call_us=%.2f\n", gdbus);
    // Only the bare socket and GDBus figures decide the exit status; a failed main-loop run shows
    // as -1 in the output.
    return bare.median > 0 && gdbus > 0 ? 0 : 1;
}
