#pragma once

#include <ostream>
#include <string>

// The display server an end-to-end case runs its host on.
enum class DisplayServer {
    Xvfb, // a virtual X display without a window manager
    Mutter, // a headless GNOME compositor: the host runs as a Wayland client
    KWin, // a headless KDE compositor on its virtual backend: the host runs as a Wayland client
};

inline std::string nameOf(DisplayServer server)
{
    switch (server) {
    case DisplayServer::Xvfb:
        return "Xvfb";
    case DisplayServer::Mutter:
        return "Mutter";
    case DisplayServer::KWin:
        return "KWin";
    }
    return "?";
}

inline bool isWayland(DisplayServer server)
{
    return server != DisplayServer::Xvfb;
}

// Case names and failure messages show the display server by name.
inline void PrintTo(DisplayServer server, std::ostream* out)
{
    *out << nameOf(server);
}
