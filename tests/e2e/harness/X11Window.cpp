/*
 * Finds a window by its exact title and can ask it to close. Each public call opens its own
 * connection, walks the window tree from the root and closes the connection on return, so no
 * window handle or other X resource outlives a call.
 */
#include "X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>
#include <memory>

namespace {

// Windows come and go while we look: a vanished one is not an error worth ending the test for.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

Display* openDisplay(const std::string& name)
{
    // The handler is global to the process and replaces Xlib's default, which would exit the
    // program on an error.
    XSetErrorHandler(ignoreErrors);
    return XOpenDisplay(name.c_str());
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

std::string titleOf(Display* display, Window window)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // The length 1024 counts 32-bit units, so up to 4096 bytes of title are read. A missing
    // property leaves data null, and the older WM_NAME is tried below.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

Window find(Display* display, Window window, const std::string& title, int depth)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable
        && titleOf(display, window) == title)
        return window;
    // The root has depth 0, so windows down to depth 4 are compared, but the children of those are
    // not visited.
    if (depth > 3)
        return 0;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = find(display, children[i], title, depth + 1);
    if (children)
        XFree(children);
    return found;
}

} // namespace

bool X11Window::exists(const std::string& displayName, const std::string& title)
{
    std::unique_ptr<Display, DisplayCloser> display(openDisplay(displayName));
    return display && find(display.get(), DefaultRootWindow(display.get()), title, 0);
}

bool X11Window::requestClose(const std::string& displayName, const std::string& title)
{
    std::unique_ptr<Display, DisplayCloser> display(openDisplay(displayName));
    if (!display)
        return false;
    Window window = find(display.get(), DefaultRootWindow(display.get()), title, 0);
    if (!window)
        return false;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window. True means the request was sent, not that the window has closed.
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XFlush(display.get());
    return true;
}
