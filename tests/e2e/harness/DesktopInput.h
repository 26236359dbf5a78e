#pragma once

#include "FakeInput.h"
#include "RemoteDesktopInput.h"
#include "TestSession.h"

#include <memory>
#include <string>

// Keys, clicks and close requests for the windows of a session, whichever display server it
// runs: on Xvfb through xdotool and the X protocol (no window manager runs there, so a key goes
// to the window named by its title), on mutter through the compositor's remote-desktop
// interface, on KWin through its fake-input protocol (on both, keys go to the window that has
// the focus: the newest one, as the compositor gives it).
class DesktopInput {
public:
    explicit DesktopInput(TestSession&);

    // Whether input can be given; otherwise failure() says why.
    bool ready() const;
    std::string failure() const;

    // Presses a combination ("ctrl+q", "Return") in the window with this exact title.
    bool pressKeys(const std::string& title, const std::string& combination);
    // Types printable ASCII text into the window with this exact title.
    bool typeText(const std::string& title, const std::string& text);
    // Gives the window with this title the keyboard focus (on Wayland: a click in the screen's
    // middle, where the host's window is).
    bool focus(const std::string& title);
    // Starts a window of another program, which takes the focus; its title.
    std::string openOtherApplicationWindow();
    // Clicks at a point of the screen (the host's window covers the middle of it).
    bool clickAt(int x, int y, int button = 1);
    // Asks the window to close as its close button does: WM_DELETE_WINDOW on X, the
    // compositor's close binding (Alt+F4, a close request to the toplevel) on Wayland.
    bool requestClose(const std::string& title);

private:
    std::string newestWindowTitled(const std::string& title) const;

    TestSession& m_session;
    std::unique_ptr<RemoteDesktopInput> m_remoteDesktop;
    std::unique_ptr<FakeInput> m_fakeInput;
};
