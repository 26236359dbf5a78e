#pragma once

#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

// Input to a headless mutter through its own remote-desktop interface, as a remote-desktop
// client gives it: the compositor turns it into real seat events for the focused client.
// Mutter ends a remote-desktop session when the client that made it leaves the bus, so this
// object keeps its own bus connection for as long as it lives.
class RemoteDesktopInput {
public:
    explicit RemoteDesktopInput(const std::string& busAddress);
    ~RemoteDesktopInput();
    RemoteDesktopInput(const RemoteDesktopInput&) = delete;
    RemoteDesktopInput& operator=(const RemoteDesktopInput&) = delete;

    // Whether the session started; otherwise failure() says why.
    bool ready() const { return !m_session.empty(); }
    const std::string& failure() const { return m_failure; }

    // Presses the keys in order and lets them go in reverse ("ctrl+shift+l", "Return", "alt+F4").
    bool pressKeys(const std::string& combination);
    // Types printable ASCII text key by key, each character as its own keysym.
    bool typeText(const std::string& text);
    // Moves the pointer to (x, y) on the screen and clicks the button (1 left, 2 middle, 3 right).
    bool clickAt(int x, int y, int button = 1);

private:
    bool waitForOwner();
    bool call(const char* method, void* parameters);

    GDBusConnection* m_bus { nullptr };
    std::string m_session;
    std::string m_failure;
};

// The keysyms of a combination such as "ctrl+shift+l"; empty when a name is unknown.
std::vector<unsigned> keysymsOf(const std::string& combination);
