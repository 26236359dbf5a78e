#pragma once

#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gio/gio.h>
#include <stdexcept>
#include <string>

// A Secret Service of the test process's own: a private session bus without service folders
// (tests/fixtures/session-bus.conf) and, on it, a gnome-keyring daemon with a fresh keyring in a
// temporary folder, unlocked with a throw-away password. Each startDaemon() begins with an empty
// keyring. Needs PX_SOURCE_DIR (px_add_gtest and px_add_bench define it).
class PrivateKeyring {
public:
    // On a bus of its own, or on the bus at that address (an end-to-end session's).
    explicit PrivateKeyring(std::string busAddress = {})
        : m_address(std::move(busAddress))
    {
        GUniquePtr<char> root(g_dir_make_tmp("px-keyring-XXXXXX", nullptr));
        if (!root)
            throw std::runtime_error("no temporary folder for the keyring");
        m_root = root.get();
        GUniquePtr<GError> error;
        if (m_address.empty()) {
            m_bus
                = adoptGRef(g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &GOutPtr(error), "dbus-daemon", "--nofork",
                    "--print-address=1", "--config-file=" PX_SOURCE_DIR "/tests/fixtures/session-bus.conf", nullptr));
            if (!m_bus)
                throw std::runtime_error(std::string("dbus-daemon did not start: ") + error->message);
            auto lines = adoptGRef(g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_bus.get())));
            GUniquePtr<char> address(g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
            if (!address)
                throw std::runtime_error("dbus-daemon gave no address");
            m_address = address.get();
        }
        m_connection = adoptGRef(g_dbus_connection_new_for_address_sync(m_address.c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &GOutPtr(error)));
        if (!m_connection)
            throw std::runtime_error(std::string("cannot reach the private bus: ") + error->message);
    }

    ~PrivateKeyring()
    {
        stopDaemon();
        if (m_connection)
            g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
        m_connection = nullptr;
        end(m_bus);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // The one keyring of this process, its bus made the process's session bus. Ask for it before
    // anything in the process reaches the session bus (GLib keeps the first connection).
    static PrivateKeyring& forThisProcess()
    {
        static PrivateKeyring* keyring = [] {
            auto* made = new PrivateKeyring; // lives until the process ends, after every test
            g_setenv("DBUS_SESSION_BUS_ADDRESS", made->busAddress().c_str(), TRUE);
            // GLib ends a process whose session bus goes away; this one goes at exit, on purpose.
            if (auto session = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)))
                g_dbus_connection_set_exit_on_close(session.get(), FALSE);
            std::atexit([] { delete keyring; });
            return made;
        }();
        return *keyring;
    }

    const std::string& busAddress() const { return m_address; }
    GDBusConnection* connection() const { return m_connection.get(); }

    // A daemon with an empty keyring, unlocked; true once its default collection answers.
    bool startDaemon()
    {
        stopDaemon();
        std::string home = m_root + "/run-" + std::to_string(++m_runs);
        for (const char* folder : { "/home", "/data", "/runtime" })
            g_mkdir_with_parents((home + folder).c_str(), 0700);
        auto launcher = adoptGRef(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
            G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
        g_subprocess_launcher_setenv(launcher.get(), "HOME", (home + "/home").c_str(), TRUE);
        g_subprocess_launcher_setenv(launcher.get(), "XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
        g_subprocess_launcher_setenv(launcher.get(), "XDG_RUNTIME_DIR", (home + "/runtime").c_str(), TRUE);
        g_subprocess_launcher_setenv(launcher.get(), "DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), TRUE);
        g_subprocess_launcher_unsetenv(launcher.get(), "DISPLAY");
        GUniquePtr<GError> error;
        m_daemon = adoptGRef(g_subprocess_launcher_spawn(launcher.get(), &GOutPtr(error), "gnome-keyring-daemon",
            "--foreground", "--unlock", "--components=secrets", nullptr));
        if (!m_daemon)
            return false;
        // The keyring's password on standard input, then its end.
        GOutputStream* input = g_subprocess_get_stdin_pipe(m_daemon.get());
        g_output_stream_write_all(input, "throw-away", 10, nullptr, nullptr, nullptr);
        g_output_stream_close(input, nullptr, nullptr);
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (defaultCollection().size() > 1)
                return true;
            g_usleep(20000);
        }
        return false;
    }

    // Ends the daemon at once, as a crash would.
    void stopDaemon() { end(m_daemon); }

    // Locks the default collection as the desktop does when the screen locks.
    bool lockDefaultCollection()
    {
        auto reply = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
            g_variant_new_parsed("([objectpath '/org/freedesktop/secrets/aliases/default'],)"));
        return reply != nullptr;
    }

    // The default collection's object path; empty when the service does not answer.
    std::string defaultCollection()
    {
        auto reply = call(
            "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
        if (!reply)
            return {};
        const char* path = nullptr;
        g_variant_get(reply.get(), "(&o)", &path);
        return path;
    }

    GRefPtr<GVariant> call(const char* path, const char* interface, const char* method, GVariant* parameters)
    {
        return adoptGRef(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.secrets", path, interface,
            method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr));
    }

private:
    static void end(GRefPtr<GSubprocess>& process)
    {
        if (!process)
            return;
        g_subprocess_send_signal(process.get(), SIGKILL);
        g_subprocess_wait(process.get(), nullptr, nullptr);
        process = nullptr;
    }

    std::string m_root;
    std::string m_address;
    int m_runs { 0 };
    GRefPtr<GSubprocess> m_bus;
    GRefPtr<GSubprocess> m_daemon;
    GRefPtr<GDBusConnection> m_connection;
};
