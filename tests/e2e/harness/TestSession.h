#pragma once

#include "DisplayServer.h"

#include <memory>
#include <string>
#include <vector>

class HeadlessCompositor;

// A private desktop for one end-to-end case: a throw-away HOME and XDG tree, its own display
// server (a virtual X display, or a headless Wayland compositor) and its own session bus.
// Everything is torn down by the destructor.
class TestSession {
public:
    explicit TestSession(DisplayServer = DisplayServer::Xvfb);
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    const std::string& root() const { return m_root; }
    const std::string& home() const { return m_home; }
    DisplayServer displayServer() const { return m_displayServer; }
    // The X display (Xvfb), or empty.
    const std::string& display() const { return m_display; }
    // The compositor's socket name in the session's runtime folder (Mutter, KWin), or empty.
    const std::string& waylandDisplay() const { return m_waylandDisplay; }
    // The same socket as an absolute path, for a client in the test's own process.
    std::string waylandSocket() const;
    const std::string& busAddress() const { return m_busAddress; }

    // The environment for programs that run in this session ("NAME=value" entries).
    std::vector<std::string> environment() const;

    // A bundle folder in the session for the host's PLIVOX_RESOURCES: the build's Info.json and
    // strings, and the test's own pages (a folder under the source tree) as HTML/. Its path.
    std::string makeBundle(const std::string& pagesFolder) const;

    // Stops the session bus and starts a new one listening at the same address, as when the
    // user's bus is restarted under a running program.
    void restartBus();

    // Runs a helper program (xdotool, import, ...) in the session; returns its exit status.
    int run(const std::vector<std::string>& argv, std::string* output = nullptr) const;

    // Starts a program (a daemon, a stand-in service) that runs beside the host in the session,
    // its output discarded; the session ends it before its bus and display. extraEnvironment
    // ("NAME=value") adds to or replaces the session's. Its pid, or -1.
    int start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {});

    // The real desktop portal as a GNOME session runs it: GTK's backend on the session's display
    // server, then the portal, which picks that backend for GNOME. Returns once the portal owns
    // its name on the session's bus; the backend's pid (the process whose windows its dialogs
    // are), or -1 when either did not come up.
    int startDesktopPortal();

private:
    void startBus(const std::string& address);
    // Waits until the name has an owner on the session's bus.
    bool waitForBusName(const std::string& name) const;
    void allowFakeInput() const;

    std::string m_root;
    std::string m_home;
    DisplayServer m_displayServer;
    std::string m_display;
    std::string m_waylandDisplay;
    std::unique_ptr<HeadlessCompositor> m_compositor;
    std::string m_busAddress;
    int m_xvfbPid { -1 };
    int m_busPid { -1 };
    std::vector<int> m_started;
};
