/*
 * Opens one display connection with a reply buffer and asks the server for the idle time through
 * them, answering inside the call. open() fills a Connection step by step, so leaving early at any
 * step lets its destructor release what was obtained so far.
 */
#include "desktop/XScreenSaverIdleTime.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

struct XScreenSaverIdleTime::Connection {
    ~Connection()
    {
        if (info)
            XFree(info);
        if (display)
            XCloseDisplay(display);
    }
    Display* display { nullptr };
    XScreenSaverInfo* info { nullptr };
};

std::unique_ptr<XScreenSaverIdleTime> XScreenSaverIdleTime::open(const std::string& displayName)
{
    auto connection = std::make_unique<Connection>();
    // Given null, Xlib takes the display from the DISPLAY variable.
    connection->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!connection->display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(connection->display, &eventBase, &errorBase))
        return nullptr;
    // One buffer serves the object's whole life; each query writes over it.
    connection->info = XScreenSaverAllocInfo();
    if (!connection->info)
        return nullptr;
    return std::unique_ptr<XScreenSaverIdleTime>(new XScreenSaverIdleTime(std::move(connection)));
}

XScreenSaverIdleTime::XScreenSaverIdleTime(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
}

XScreenSaverIdleTime::~XScreenSaverIdleTime() = default;

void XScreenSaverIdleTime::queryIdleTime(Answer answer)
{
    // Zero means the query failed, and the buffer is then not read.
    if (!XScreenSaverQueryInfo(m_connection->display, DefaultRootWindow(m_connection->display), m_connection->info)) {
        m_failures.failed("The X server did not tell the idle time.");
        answer(std::nullopt);
        return;
    }
    m_failures.succeeded();
    answer(static_cast<int64_t>(m_connection->info->idle));
}
