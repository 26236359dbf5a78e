#pragma once

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <gio/gio.h>
#include <glib.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A real Wayland compositor without a screen, started in a test's session (its environment: the
// private bus, XDG_RUNTIME_DIR) and stopped by the destructor. Mutter runs with its debug idle
// reset (ResetIdletime on its idle monitor stands for input); KWin runs on its virtual backend.
class HeadlessCompositor {
public:
    enum class Kind { Mutter, KWin };

    HeadlessCompositor(Kind kind, std::vector<std::string> sessionEnvironment, std::string socketName)
        : m_kind(kind)
        , m_environment(std::move(sessionEnvironment))
        , m_socket(std::move(socketName))
    {
        start();
    }
    ~HeadlessCompositor() { stop(); }
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // Whether it runs and takes clients (and, for mutter, owns its idle monitor on the bus).
    bool ready() const { return m_ready; }
    const std::string& socketName() const { return m_socket; }
    const std::string& failure() const { return m_failure; }

    // Ends it and starts a new one on the same socket, as when the compositor restarts under
    // its clients.
    void restart()
    {
        stop();
        start();
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 250 && waitpid(m_pid, nullptr, WNOHANG) != m_pid; ++i)
            g_usleep(20000);
        if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_ready = false;
        std::error_code ignored;
        std::filesystem::remove(runtimeDir() + "/" + m_socket, ignored);
        std::filesystem::remove(runtimeDir() + "/" + m_socket + ".lock", ignored);
    }

private:
    std::string variable(const std::string& name) const
    {
        for (auto& entry : m_environment) {
            if (entry.rfind(name + "=", 0) == 0)
                return entry.substr(name.size() + 1);
        }
        return {};
    }
    std::string runtimeDir() const { return variable("XDG_RUNTIME_DIR"); }

    std::vector<std::string> command() const
    {
        if (m_kind == Kind::Mutter)
            return { "mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x800",
                "--wayland-display=" + m_socket };
        return { kwinExecutable(), "--virtual", "--no-lockscreen", "--width", "1280", "--height", "800", "--socket",
            m_socket };
    }

    // Debian's KWin carries a file capability (to raise its own limits) that a container
    // without that capability refuses to execute; a plain copy in the session runs.
    std::string kwinExecutable() const
    {
        std::string copy = runtimeDir() + "/kwin_wayland";
        std::error_code error;
        if (!std::filesystem::exists(copy))
            std::filesystem::copy_file("/usr/bin/kwin_wayland", copy, error);
        return error ? "/usr/bin/kwin_wayland" : copy;
    }

    void start()
    {
        std::vector<std::string> environment;
        for (auto& entry : m_environment) {
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
                environment.push_back(entry);
        }
        environment.push_back("MUTTER_DEBUG_RESET_IDLETIME=1");
        environment.push_back("KWIN_COMPOSE=Q");
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        auto argv = command();
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        GError* error = nullptr;
        GPid pid = 0;
        if (!g_spawn_async(nullptr, args.data(), envp.data(),
                GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_STDOUT_TO_DEV_NULL
                    | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, &pid, &error)) {
            m_failure = error->message;
            g_error_free(error);
            return;
        }
        m_pid = pid;
        // Mutter takes about three seconds on a loaded machine; KWin about as long.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                m_failure = argv[0] + " exited while starting";
                return;
            }
            if (isUp()) {
                m_ready = true;
                return;
            }
            g_usleep(50000);
        }
        m_failure = argv[0] + " did not come up in 30 s";
    }

    bool isUp() const
    {
        if (!std::filesystem::exists(runtimeDir() + "/" + m_socket))
            return false;
        if (m_kind != Kind::Mutter)
            return true;
        // Mutter owns its idle monitor once it runs.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(variable("DBUS_SESSION_BUS_ADDRESS").c_str(),
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus)
            return false;
        GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.gnome.Mutter.IdleMonitor"),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean hasOwner = FALSE;
        if (owned) {
            g_variant_get(owned, "(b)", &hasOwner);
            g_variant_unref(owned);
        }
        g_object_unref(bus);
        return hasOwner;
    }

    Kind m_kind;
    std::vector<std::string> m_environment;
    std::string m_socket;
    GPid m_pid { -1 };
    bool m_ready { false };
    std::string m_failure;
};
