/*
 * Plays the desktop portal over D-Bus from inside the test process. The constructor opens a bus
 * connection, exports one interface at the portal's object path and then claims the portal's name.
 * methodCalled() passes file chooser calls to fileDialogAsked(), which records the call, settles
 * its request path and replies in the way Options::calls selects. respond() sends the dialog's
 * outcome as a signal to the recorded caller, finding the call by its index in m_calls.
 */
#include "FakeDesktopPortal.h"

#include "desktop/DesktopPortalMessages.h"
#include "util/GUniquePtr.h"

#include <stdexcept>

namespace {

// GDBus checks incoming arguments against this description before it runs a handler, so the types
// here must agree with what fileDialogAsked() unpacks.
constexpr const char* s_introspection = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>)";

GDBusNodeInfo* introspection()
{
    // Parsed once and kept for the life of the process, since the interface descriptions looked up
    // in it are borrowed from it.
    static GDBusNodeInfo* s_info = g_dbus_node_info_new_for_xml(s_introspection, nullptr);
    return s_info;
}

} // namespace

GRefPtr<GDBusConnection> connectToTestBus(const std::string& address)
{
    GUniquePtr<GError> error;
    // A private connection, not GLib's shared one, so vanish() can close it without cutting off
    // other users. The message bus flag makes GDBus say Hello, which gives the connection its
    // unique name.
    auto bus = adoptGRef(g_dbus_connection_new_for_address_sync(address.c_str(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &GOutPtr(error)));
    if (!bus)
        throw std::runtime_error(std::string("no connection to the test's bus: ") + error->message);
    return bus;
}

std::string FakeDesktopPortal::Call::option(const char* name) const
{
    // The null type accepts a value of any type. Printing keeps GVariant's quoting, so a string
    // abc comes back as 'abc' with the quotes.
    GRefPtr<GVariant> value = adoptGRef(g_variant_lookup_value(options.get(), name, nullptr));
    if (!value)
        return "";
    GUniquePtr<char> text(g_variant_print(value.get(), FALSE));
    return text.get();
}

FakeDesktopPortal::FakeDesktopPortal(const std::string& busAddress)
    : FakeDesktopPortal(busAddress, Options())
{
}

FakeDesktopPortal::FakeDesktopPortal(const std::string& busAddress, Options options)
    : m_options(options)
    , m_bus(connectToTestBus(busAddress))
    , m_uniqueName(g_dbus_connection_get_unique_name(m_bus.get()))
{
    static const GDBusInterfaceVTable vtable { methodCalled, propertyRead, nullptr, {} };
    // With fileChooser off only Settings is exported: the portal's name has an owner, but that
    // owner offers no file dialogs.
    GDBusInterfaceInfo* offered = g_dbus_node_info_lookup_interface(introspection(),
        m_options.fileChooser ? DesktopPortal::fileChooserInterface : "org.freedesktop.portal.Settings");
    GUniquePtr<GError> error;
    if (!g_dbus_connection_register_object(
            m_bus.get(), DesktopPortal::objectPath, offered, &vtable, this, nullptr, &GOutPtr(error)))
        throw std::runtime_error(error->message);
    auto owned = adoptGRef(g_dbus_connection_call_sync(m_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", DesktopPortal::busName, 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &GOutPtr(error)));
    // Stays 0 when the call itself failed, so a bus error and a name held by someone else both end
    // in the exception below.
    guint32 answer = 0;
    if (owned)
        g_variant_get(owned.get(), "(u)", &answer);
    if (answer != 1 /* primary owner */)
        throw std::runtime_error("the fake portal did not get the portal's name");
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    vanish();
}

void FakeDesktopPortal::vanish()
{
    // The destructor calls this again after a test has, so a connection that is already closed is
    // left alone.
    if (!g_dbus_connection_is_closed(m_bus.get()))
        g_dbus_connection_close_sync(m_bus.get(), nullptr, nullptr);
    m_unanswered.clear();
}

void FakeDesktopPortal::methodCalled(GDBusConnection*, const char* sender, const char* path, const char* interface,
    const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* self = static_cast<FakeDesktopPortal*>(data);
    // Request objects share this handler with the portal object. Close has no arguments, so the
    // recorded call is found by the object path it was sent to.
    if (!g_strcmp0(interface, DesktopPortal::requestInterface)) {
        for (auto& call : self->m_calls) {
            if (call.handle == path)
                call.closed = true;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (!g_strcmp0(interface, DesktopPortal::fileChooserInterface)) {
        self->fileDialogAsked(sender, method, parameters, invocation);
        return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_uint32(0)));
}

GVariant* FakeDesktopPortal::propertyRead(
    GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer data)
{
    auto* self = static_cast<FakeDesktopPortal*>(data);
    // The description has a single property, the file chooser's version, so this counts reads of
    // that.
    ++self->m_versionReads;
    return g_strcmp0(property, "version") ? nullptr : g_variant_new_uint32(3);
}

void FakeDesktopPortal::fileDialogAsked(
    const char* sender, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation)
{
    Call call;
    call.method = method;
    call.sender = sender;
    const char* parent = nullptr;
    const char* title = nullptr;
    GVariant* options = nullptr;
    // The two strings are borrowed from parameters and are copied into the call below. The
    // dictionary arrives as a new reference, which adoptGRef takes over.
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    call.parentWindow = parent;
    call.title = title;
    call.options = adoptGRef(options);
    std::string token;
    const char* asked = nullptr;
    if (g_variant_lookup(options, "handle_token", "&s", &asked))
        token = asked;
    // Normally the path follows from the sender and its token, so a caller can subscribe before it
    // asks. OwnPath gives paths ending in /request/own/1, then 2, which the caller learns only
    // from the reply.
    call.handle = m_options.calls == Calls::OwnPath
        ? std::string(DesktopPortal::objectPath) + "/request/own/" + std::to_string(++m_ownPaths)
        : DesktopPortal::requestPath(sender, token);
    // Recorded before the switch, so refused and ignored calls show up in calls() too, and
    // respond() can already find this one.
    m_calls.push_back(call);

    switch (m_options.calls) {
    case Calls::Refuse:
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.portal.Error.Failed", "the fake portal refuses dialogs");
        return;
    case Calls::Ignore:
        registerRequest(call.handle);
        // Held without a reply until vanish() lets go of it.
        m_unanswered.emplace_back(invocation);
        return;
    case Calls::AnswerFirst:
        registerRequest(call.handle);
        // The call just pushed is the last one, index 0 for the first dialog. Its signal goes out
        // on the same connection ahead of the method reply, so the caller gets the Response before
        // the handle.
        respond(m_calls.size() - 1, m_options.answer);
        break;
    case Calls::Take:
    case Calls::OwnPath:
        registerRequest(call.handle);
        break;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", call.handle.c_str()));
}

void FakeDesktopPortal::registerRequest(const std::string& path)
{
    static const GDBusInterfaceVTable vtable { methodCalled, nullptr, nullptr, {} };
    // Exporting the request's path is what lets a caller's Close reach methodCalled().
    g_dbus_connection_register_object(m_bus.get(), path.c_str(),
        g_dbus_node_info_lookup_interface(introspection(), DesktopPortal::requestInterface), &vtable, this, nullptr,
        nullptr);
}

void FakeDesktopPortal::respond(size_t index, const char* response)
{
    // An index with no recorded call throws std::out_of_range.
    const Call& call = m_calls.at(index);
    GUniquePtr<GError> error;
    GVariant* parsed = g_variant_parse(G_VARIANT_TYPE("(ua{sv})"), response, nullptr, nullptr, &GOutPtr(error));
    if (!parsed)
        throw std::runtime_error(std::string("not a response: ") + error->message);
    // The parser returns a full reference, not a floating one, so emitting the signal does not
    // consume it and it has to be released here.
    GRefPtr<GVariant> owned = adoptGRef(parsed);
    g_dbus_connection_emit_signal(m_bus.get(), call.sender.c_str(), call.handle.c_str(),
        DesktopPortal::requestInterface, "Response", owned.get(), nullptr);
}
