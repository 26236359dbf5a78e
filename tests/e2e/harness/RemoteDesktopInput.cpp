#include "RemoteDesktopInput.h"

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <linux/input-event-codes.h>
#include <map>
#include <sstream>

namespace {

constexpr const char* s_service = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* s_sessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";

} // namespace

std::vector<unsigned> keysymsOf(const std::string& combination)
{
    static const std::map<std::string, std::string> modifiers
        = { { "ctrl", "Control_L" }, { "shift", "Shift_L" }, { "alt", "Alt_L" }, { "super", "Super_L" } };
    std::vector<unsigned> keysyms;
    std::istringstream parts(combination);
    for (std::string part; std::getline(parts, part, '+');) {
        auto modifier = modifiers.find(part);
        KeySym keysym = XStringToKeysym(modifier != modifiers.end() ? modifier->second.c_str() : part.c_str());
        if (keysym == NoSymbol)
            return {};
        keysyms.push_back(unsigned(keysym));
    }
    return keysyms;
}

RemoteDesktopInput::RemoteDesktopInput(const std::string& busAddress)
{
    GError* error = nullptr;
    m_bus = g_dbus_connection_new_for_address_sync(busAddress.c_str(),
        GDBusConnectionFlags(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!m_bus) {
        m_failure = error->message;
        g_error_free(error);
        return;
    }
    // Mutter takes its bus names one by one as it starts: this one may come a little after the
    // idle monitor that tells a test it runs.
    if (!waitForOwner()) {
        m_failure = std::string(s_service) + " did not appear on the session bus";
        return;
    }
    GVariant* created = g_dbus_connection_call_sync(m_bus, s_service, "/org/gnome/Mutter/RemoteDesktop", s_service,
        "CreateSession", nullptr, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!created) {
        m_failure = error->message;
        g_error_free(error);
        return;
    }
    const char* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    std::string session = path;
    g_variant_unref(created);
    m_session = session;
    // A headless mutter's seat has a keyboard only once a virtual one has typed: until then no
    // window has the keyboard focus, and the clipboard is nobody's. A lone Shift makes it.
    if (!call("Start", nullptr) || !pressKeys("shift"))
        m_session.clear();
}

bool RemoteDesktopInput::waitForOwner()
{
    for (int i = 0; i < 200; ++i) {
        GVariant* owned = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", s_service), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean hasOwner = FALSE;
        if (owned) {
            g_variant_get(owned, "(b)", &hasOwner);
            g_variant_unref(owned);
        }
        if (hasOwner)
            return true;
        g_usleep(50000);
    }
    return false;
}

RemoteDesktopInput::~RemoteDesktopInput()
{
    if (!m_session.empty())
        call("Stop", nullptr);
    if (m_bus)
        g_object_unref(m_bus);
}

bool RemoteDesktopInput::call(const char* method, void* parameters)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_bus, s_service, m_session.c_str(), s_sessionInterface, method,
        static_cast<GVariant*>(parameters), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) {
        m_failure = std::string(method) + ": " + error->message;
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

bool RemoteDesktopInput::pressKeys(const std::string& combination)
{
    auto keysyms = keysymsOf(combination);
    if (keysyms.empty() || !ready())
        return false;
    bool sent = true;
    for (unsigned keysym : keysyms)
        sent = call("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, TRUE)) && sent;
    for (auto keysym = keysyms.rbegin(); keysym != keysyms.rend(); ++keysym)
        sent = call("NotifyKeyboardKeysym", g_variant_new("(ub)", *keysym, FALSE)) && sent;
    return sent;
}

bool RemoteDesktopInput::typeText(const std::string& text)
{
    if (!ready())
        return false;
    bool sent = true;
    for (unsigned char character : text) {
        // Printable ASCII keysyms are the characters themselves; the compositor adds the shift.
        if (character < 0x20 || character > 0x7e)
            return false;
        sent = call("NotifyKeyboardKeysym", g_variant_new("(ub)", unsigned(character), TRUE)) && sent;
        sent = call("NotifyKeyboardKeysym", g_variant_new("(ub)", unsigned(character), FALSE)) && sent;
    }
    return sent;
}

bool RemoteDesktopInput::clickAt(int x, int y, int button)
{
    if (!ready())
        return false;
    // Absolute motion needs a screen-cast stream, which needs PipeWire. Relative motion does
    // not: the pointer stops at the screen's edge, so a long move up and left puts it at the
    // origin, and from there the move is exact (the compositor does not accelerate it).
    const int codes[] = { BTN_LEFT, BTN_MIDDLE, BTN_RIGHT };
    int code = codes[(button >= 1 && button <= 3) ? button - 1 : 0];
    return call("NotifyPointerMotionRelative", g_variant_new("(dd)", -100000.0, -100000.0))
        && call("NotifyPointerMotionRelative", g_variant_new("(dd)", double(x), double(y)))
        && call("NotifyPointerButton", g_variant_new("(ib)", code, TRUE))
        && call("NotifyPointerButton", g_variant_new("(ib)", code, FALSE));
}
