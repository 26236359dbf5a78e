#pragma once

#include <string>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;
struct xkb_context;
struct xkb_keymap;

// Input to a headless KWin through its fake-input Wayland protocol, as a remote-control client
// gives it: the compositor turns it into real seat events for the focused client. KWin offers the
// protocol only to programs whose desktop entry asks for it (X-KDE-Wayland-Interfaces), so the
// session lists this test program there before KWin starts (see TestSession).
class FakeInput {
public:
    // socket: the compositor's socket as an absolute path.
    explicit FakeInput(const std::string& socket);
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    // Whether the compositor offered the protocol; otherwise failure() says why.
    bool ready() const { return m_fakeInput; }
    const std::string& failure() const { return m_failure; }

    // Presses the keys in order and lets them go in reverse ("ctrl+shift+l", "Return", "alt+F4").
    bool pressKeys(const std::string& combination);
    // Types printable ASCII text key by key, with Shift where the character needs it.
    bool typeText(const std::string& text);
    // Moves the pointer to (x, y) on the screen and clicks the button (1 left, 2 middle, 3 right).
    bool clickAt(int x, int y, int button = 1);

private:
    struct Key {
        unsigned code; // evdev
        bool shifted;
    };
    // The key of a keysym in the compositor's keymap (its default: the same rules as here).
    bool keyOf(unsigned keysym, Key& key) const;
    void sendKey(unsigned code, bool pressed);
    bool flush();

    wl_display* m_display { nullptr };
    wl_registry* m_registry { nullptr };
    org_kde_kwin_fake_input* m_fakeInput { nullptr };
    xkb_context* m_xkb { nullptr };
    xkb_keymap* m_keymap { nullptr };
    std::string m_failure;
};
