/*
 * Routes keys, text, clicks and close requests through one of three ways, settled when the object
 * is built from the session's display server. The key, text and click methods test which back-end
 * pointer is set and hand the call over; with neither set they run xdotool in the session. On that
 * path pressKeys and typeText first call focus, which finds the window by its title, while the two
 * compositor back ends never see the title.
 */
#include "DesktopInput.h"

#include "X11Window.h"

#include <glib.h>

DesktopInput::DesktopInput(TestSession& session)
    : m_session(session)
{
    if (session.displayServer() == DisplayServer::Mutter)
        m_remoteDesktop = std::make_unique<RemoteDesktopInput>(session.busAddress());
    else if (session.displayServer() == DisplayServer::KWin)
        m_fakeInput = std::make_unique<FakeInput>(session.waylandSocket());
}

bool DesktopInput::ready() const
{
    if (m_remoteDesktop)
        return m_remoteDesktop->ready();
    // With neither back end there is no connection to wait for, so an xdotool session counts as
    // ready.
    return !m_fakeInput || m_fakeInput->ready();
}

std::string DesktopInput::failure() const
{
    if (m_remoteDesktop)
        return m_remoteDesktop->failure();
    return m_fakeInput ? m_fakeInput->failure() : std::string();
}

std::string DesktopInput::newestWindowTitled(const std::string& title) const
{
    // A script panel carries its page window's title; the newest one is listed last.
    std::string windows;
    m_session.run({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }, &windows);
    // The output "12\n34\n" is trimmed to "12\n34", and the cut after the last newline gives "34".
    // When nothing is found, npos + 1 wraps to 0, so empty output gives an empty string.
    std::string trimmed = windows.substr(0, windows.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

bool DesktopInput::focus(const std::string& title)
{
    if (m_remoteDesktop || m_fakeInput)
        return clickAt(640, 400);
    std::string window = newestWindowTitled(title);
    return !window.empty() && m_session.run({ "xdotool", "windowfocus", "--sync", window }) == 0;
}

std::string DesktopInput::openOtherApplicationWindow()
{
    if (isWayland(m_session.displayServer())) {
        // A plain Wayland client with one toplevel; the compositor focuses a new window.
        return m_session.start({ "weston-simple-shm" }) > 0 ? "simple-shm" : "";
    }
    const std::string title = "Another application";
    if (m_session.start({ "xmessage", "-title", title, "Another application" }) <= 0)
        return "";
    // No window manager gives it the focus: once it is up, give it ourselves.
    for (int i = 0; i < 100; ++i) {
        // focus() fails while no window has the title, so it also serves as the test that the
        // window is up. The 100 tries pause 100 ms each, so giving up takes ten seconds or more.
        if (focus(title))
            return title;
        g_usleep(100000);
    }
    return "";
}

bool DesktopInput::pressKeys(const std::string& title, const std::string& combination)
{
    if (m_remoteDesktop)
        return m_remoteDesktop->pressKeys(combination);
    if (m_fakeInput)
        return m_fakeInput->pressKeys(combination);
    // A failed focus stops here, so the key is not sent to whichever window has the focus instead.
    return focus(title) && m_session.run({ "xdotool", "key", "--clearmodifiers", combination }) == 0;
}

bool DesktopInput::typeText(const std::string& title, const std::string& text)
{
    if (m_remoteDesktop)
        return m_remoteDesktop->typeText(text);
    if (m_fakeInput)
        return m_fakeInput->typeText(text);
    return focus(title) && m_session.run({ "xdotool", "type", "--delay", "20", text }) == 0;
}

bool DesktopInput::clickAt(int x, int y, int button)
{
    if (m_remoteDesktop)
        return m_remoteDesktop->clickAt(x, y, button);
    if (m_fakeInput)
        return m_fakeInput->clickAt(x, y, button);
    return m_session.run({ "xdotool", "mousemove", std::to_string(x), std::to_string(y) }) == 0
        && m_session.run({ "xdotool", "click", std::to_string(button) }) == 0;
}

bool DesktopInput::requestClose(const std::string& title)
{
    if (isWayland(m_session.displayServer()))
        return pressKeys(title, "alt+F4");
    return X11Window::requestClose(m_session.display(), title);
}
