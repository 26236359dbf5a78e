/*
 * Builds a private folder tree, display server and session bus, runs programs in them and tears
 * everything down again. The order of start-up depends on the display: for Wayland the bus comes
 * first, because the compositor is started with its address, while for Xvfb the display comes
 * first. Each step stores its address or display number in a member, and environment() turns the
 * members set so far into the variables the next child gets. The pids of long-running children are
 * kept, so that the destructor can stop them, users before the servers they use.
 */
#include "TestSession.h"

#include "HeadlessCompositor.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A NULL-terminated vector of pointers into the given strings, for exec and g_spawn.
std::vector<char*> pointersTo(const std::vector<std::string>& strings)
{
    // The pointers borrow the strings' own buffers, so the given vector must outlive the result
    // and stay unchanged; start() and run() keep environment() in a local variable for that
    // reason.
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const auto& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Reads one line from fd, waiting at most timeoutMs in total.
std::string readLine(int fd, int timeoutMs)
{
    std::string line;
    // One deadline covers the whole line, so a slow writer cannot stretch the wait. At end of
    // file, on a read error or at the time-out the caller gets what came so far, and takes an
    // empty text as a failed start.
    gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (g_get_monotonic_time() < deadline) {
        pollfd pfd { fd, POLLIN, 0 };
        int left = int((deadline - g_get_monotonic_time()) / 1000);
        if (poll(&pfd, 1, left > 0 ? left : 0) <= 0)
            continue;
        // Reading single bytes leaves whatever follows the newline in the pipe.
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return line;
}

// The child gets the pipe's write end as descriptor 3, where Xvfb and dbus-daemon are told to
// print their number or address. The caller owns readFd and must close it.
pid_t spawnWithOutput(const std::vector<std::string>& argv, int& readFd, const std::vector<std::string>& env)
{
    int fds[2];
    if (pipe(fds))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (!pid) {
        // The read end may itself be fd 3: close it before the write end moves there.
        close(fds[0]);
        // If pipe() already gave out 3, dup2 would do nothing and the close after it would shut
        // the only write end.
        if (fds[1] != 3) {
            dup2(fds[1], 3);
            close(fds[1]);
        }
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args = pointersTo(argv);
        std::vector<char*> envp = pointersTo(env);
        execvpe(args[0], args.data(), envp.data());
        // Reached only when exec failed. _exit skips the exit handlers and stdio buffers that fork
        // copied from the test program.
        _exit(127);
    }
    // Without this close the parent would hold the pipe open itself, and readLine would sit out
    // its time-out instead of seeing end of file when the child dies.
    close(fds[1]);
    readFd = fds[0];
    return pid;
}

void stop(int pid)
{
    // The pid members start at -1 for a server that never ran; kill would take -1 as every process
    // it may signal, and 0 as the caller's own process group.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // 50 rounds of 20 ms give the child about one second to end by itself. waitpid also reaps it,
    // so the pid must be a direct child of this process.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        g_usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

TestSession::TestSession(DisplayServer displayServer)
    : m_displayServer(displayServer)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/plivox-e2e.XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    m_home = m_root + "/home";
    for (const char* dir : { "/home", "/config", "/data", "/cache", "/state", "/runtime" })
        g_mkdir_with_parents((m_root + dir).c_str(), 0700);

    if (isWayland(displayServer)) {
        startBus({});
        if (displayServer == DisplayServer::KWin)
            allowFakeInput();
        // The compositor lives in the session's bus (mutter's remote-desktop and idle interfaces
        // are there) and runtime folder; the host then finds it as a desktop session gives it.
        const auto kind
            = displayServer == DisplayServer::KWin ? HeadlessCompositor::Kind::KWin : HeadlessCompositor::Kind::Mutter;
        // At this point environment() carries the bus address but no display, as both display
        // members are still empty.
        m_compositor = std::make_unique<HeadlessCompositor>(kind, environment(), "wayland-e2e");
        if (!m_compositor->ready()) {
            // A constructor that throws gets no destructor call, so the bus has to be stopped
            // here.
            stop(m_busPid);
            throw std::runtime_error(nameOf(displayServer) + " did not start: " + m_compositor->failure());
        }
        m_waylandDisplay = m_compositor->socketName();
        return;
    }

    int fd = -1;
    // -noreset: a host that restarts would otherwise find the server resetting as its last
    // client left, and be turned away.
    m_xvfbPid
        = spawnWithOutput({ "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset" },
            fd, { "PATH=/usr/bin:/bin" });
    // Xvfb picks a free number itself, so sessions can run side by side; the line "5" becomes the
    // display ":5".
    std::string number = readLine(fd, 10000);
    close(fd);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    m_display = ":" + number;

    // Started after m_display is set, so that the daemon's own environment has DISPLAY.
    startBus({});
}

void TestSession::allowFakeInput() const
{
    // KWin offers its restricted protocols to a program whose desktop entry asks for them; it
    // reads the entries as it starts. This test program gives the cases' input.
    std::error_code error;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // Has to stay under the folder that environment() gives as XDG_DATA_HOME, where desktop
    // entries are looked up.
    std::string applications = m_root + "/data/applications";
    g_mkdir_with_parents(applications.c_str(), 0700);
    std::ofstream(applications + "/plivox-e2e-input.desktop") << "[Desktop Entry]\n"
                                                                 "Type=Application\n"
                                                                 "Name=Plivox end-to-end input\n"
                                                                 "NoDisplay=true\n"
                                                                 "Exec="
                                                              << program
                                                              << "\n"
                                                                 "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
}

std::string TestSession::waylandSocket() const
{
    return m_waylandDisplay.empty() ? std::string() : m_root + "/runtime/" + m_waylandDisplay;
}

void TestSession::startBus(const std::string& address)
{
    // With --nofork the daemon stays the direct child whose pid is stored, which stop() needs to
    // signal and reap it.
    std::vector<std::string> argv = { "dbus-daemon", "--nofork", "--print-address=3",
        "--config-file=" PX_SOURCE_DIR "/tests/fixtures/session-bus.conf" };
    if (!address.empty())
        argv.push_back("--address=" + address);
    int fd = -1;
    m_busPid = spawnWithOutput(argv, fd, environment());
    // Without the bus's identity (guid), as a desktop session gives it: a client that connects
    // again after a restart then takes the new bus.
    std::string printed = readLine(fd, 10000);
    close(fd);
    // For example "unix:path=/tmp/bus,guid=12ab" becomes "unix:path=/tmp/bus". Without a guid,
    // find gives npos and substr keeps the whole line.
    m_busAddress = printed.substr(0, printed.find(",guid="));
    if (m_busAddress.empty())
        throw std::runtime_error("the session bus did not start");
}

void TestSession::restartBus()
{
    // stop() returns only once the old daemon is reaped, so it no longer listens at the address
    // when the new one takes it.
    stop(m_busPid);
    startBus(m_busAddress);
}

TestSession::~TestSession()
{
    for (int pid : m_started)
        stop(pid);
    m_compositor.reset();
    stop(m_busPid);
    stop(m_xvfbPid);
    // The variable only has to be set, even to an empty value, for the folder to be kept.
    if (!getenv("PX_KEEP_SESSION")) {
        std::string command = "rm -rf '" + m_root + "'";
        if (system(command.c_str()) != 0)
            g_printerr("could not remove %s\n", m_root.c_str());
    }
}

std::vector<std::string> TestSession::environment() const
{
    // Children get this list in place of the caller's environment, so the developer's own display,
    // bus and settings do not leak in. The folders must match those the constructor makes.
    std::vector<std::string> env = {
        "HOME=" + m_home,
        "XDG_CONFIG_HOME=" + m_root + "/config",
        "XDG_DATA_HOME=" + m_root + "/data",
        "XDG_CACHE_HOME=" + m_root + "/cache",
        "XDG_STATE_HOME=" + m_root + "/state",
        "XDG_RUNTIME_DIR=" + m_root + "/runtime",
        "GSETTINGS_BACKEND=memory",
        "NO_AT_BRIDGE=1",
        "GTK_A11Y=none",
        "LANG=C.UTF-8",
        // The host's update checks stay on this machine (nothing listens there).
        "PLIVOX_UPDATE_FEED_URL=https://127.0.0.1:1/appcast-pdfm.php",
        "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
    };
    if (!m_display.empty())
        env.push_back("DISPLAY=" + m_display);
    if (!m_waylandDisplay.empty()) {
        env.push_back("WAYLAND_DISPLAY=" + m_waylandDisplay);
        env.push_back("GDK_BACKEND=wayland");
    }
    if (!m_busAddress.empty())
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress);
    for (const char* passThrough : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" }) {
        if (const char* value = getenv(passThrough))
            env.push_back(std::string(passThrough) + "=" + value);
    }
    return env;
}

int TestSession::start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment)
{
    std::vector<char*> args = pointersTo(argv);
    auto env = environment();
    for (const auto& extra : extraEnvironment) {
        // The name keeps its "=", so "LANG=C" removes the session's "LANG=" entry but would leave
        // "LANGUAGE=" alone. Each entry must have the form NAME=value.
        std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name); });
        env.push_back(extra);
    }
    std::vector<char*> envp = pointersTo(env);
    GPid pid = 0;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for stop() to wait for; without it GLib would
    // detach the child and waitpid could not find it.
    if (!g_spawn_async(nullptr, args.data(), envp.data(),
            GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, &pid, nullptr))
        return -1;
    m_started.push_back(pid);
    return pid;
}

bool TestSession::waitForBusName(const std::string& name) const
{
    gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < deadline) {
        // gdbus prints "(true,)" or "(false,)". A call that fails leaves no "true" here and counts
        // as not yet.
        std::string answer;
        run({ "gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                "--method", "org.freedesktop.DBus.NameHasOwner", name },
            &answer);
        if (answer.find("true") != std::string::npos)
            return true;
        g_usleep(50000);
    }
    return false;
}

int TestSession::startDesktopPortal()
{
    // The portal chooses its backend by the desktop's name; the session's bus starts nothing
    // itself, so the backend runs before the portal looks for it.
    const std::vector<std::string> gnome = { "XDG_CURRENT_DESKTOP=GNOME" };
    // start() records both processes, so the destructor ends them even when this method returns
    // -1.
    int backend = start({ "/usr/libexec/xdg-desktop-portal-gtk" }, gnome);
    if (backend <= 0 || !waitForBusName("org.freedesktop.impl.portal.desktop.gtk"))
        return -1;
    if (start({ "/usr/libexec/xdg-desktop-portal" }, gnome) <= 0 || !waitForBusName("org.freedesktop.portal.Desktop"))
        return -1;
    return backend;
}

int TestSession::run(const std::vector<std::string>& argv, std::string* output) const
{
    std::vector<char*> args = pointersTo(argv);
    auto env = environment();
    std::vector<char*> envp = pointersTo(env);
    char* standardOutput = nullptr;
    int status = -1;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, args.data(), envp.data(), G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr, nullptr,
            &standardOutput, nullptr, &status, &error)) {
        g_error_free(error);
        return -1;
    }
    if (output)
        *output = standardOutput ? standardOutput : "";
    g_free(standardOutput);
    // 0 means success and a positive number is the program's own exit code; -1 stands for death by
    // a signal, as it does above for a program that could not be started.
    return g_spawn_check_wait_status(status, nullptr) ? 0 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

std::string TestSession::makeBundle(const std::string& pagesFolder) const
{
    namespace fs = std::filesystem;
    std::string bundle = m_root + "/bundle";
    fs::create_directories(bundle + "/HTML");
    // Works once per session: without an overwrite option copy_file throws when the target exists.
    fs::copy_file(PX_BINARY_DIR "/share/plivox-desktop/Info.json", bundle + "/Info.json");
    fs::copy(PX_BINARY_DIR "/share/plivox-desktop/strings", bundle + "/strings", fs::copy_options::recursive);
    fs::copy(std::string(PX_SOURCE_DIR "/") + pagesFolder, bundle + "/HTML", fs::copy_options::recursive);
    return bundle;
}
