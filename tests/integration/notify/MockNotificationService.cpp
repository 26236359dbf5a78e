/*
 * Runs a dbusmock process as the notification service and steers it over D-Bus. The constructor
 * picks a bus, connects and starts the process; tests then read what is shown, or make the service
 * emit responses, through a separate control interface on the same object. Those calls go through
 * one blocking helper that throws on failure, except the batch of button presses, which is sent
 * without waiting. Signals the service emits reach the host's code only when the main loop runs,
 * so callers settle or wait after a response.
 */
#include "MockNotificationService.h"

#include "util/GUniquePtr.h"

#include <csignal>
#include <memory>
#include <stdexcept>

namespace {

constexpr const char* s_serviceName = "org.freedesktop.Notifications";
constexpr const char* s_controlInterface = "com.plivox.Test.NotificationService";

} // namespace

// The content of the GetId answer is unused; only the round trip counts. A bus delivers messages
// to a connection in order, so earlier signals are already queued when the answer comes. The
// blocking call does not dispatch them, which is why the loop follows. It ends as soon as nothing
// is ready and does not wait for timers that are not yet due.
void settle(GDBusConnection* bus)
{
    GRefPtr<GVariant> answer
        = adoptGRef(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

// An empty address means the session bus from the environment; if that is unset too, the
// constructor throws. When it returns, the service owns its name and can be called at once.
MockNotificationService::MockNotificationService(const std::string& busAddress)
    : m_busAddress(
        busAddress.empty() && g_getenv("DBUS_SESSION_BUS_ADDRESS") ? g_getenv("DBUS_SESSION_BUS_ADDRESS") : busAddress)
{
    if (m_busAddress.empty())
        throw std::runtime_error("needs the private session bus of the test session");
    GUniquePtr<GError> error;
    // The process's shared connection where the host's code under test talks too: a round trip on
    // it follows whatever the service sent that code before.
    if (busAddress.empty())
        m_bus = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &GOutPtr(error)));
    else
        m_bus = adoptGRef(g_dbus_connection_new_for_address_sync(m_busAddress.c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &GOutPtr(error)));
    if (!m_bus)
        throw std::runtime_error(error->message);
    start();
}

MockNotificationService::~MockNotificationService()
{
    stop();
}

// Does nothing while a process is held, so it can be called again after stop() to bring the
// service back. It returns only once the name has an owner, and throws otherwise.
void MockNotificationService::start()
{
    if (m_process)
        return;
    GUniquePtr<GError> error;
    auto launcher = adoptGRef(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE));
    // The child finds its bus through this variable, so it joins the bus m_bus is connected to,
    // even when that is another session's.
    g_subprocess_launcher_setenv(launcher.get(), "DBUS_SESSION_BUS_ADDRESS", m_busAddress.c_str(), TRUE);
    m_process = adoptGRef(g_subprocess_launcher_spawn(launcher.get(), &GOutPtr(error), "/usr/bin/python3", "-m",
        "dbusmock", "--template", PX_SOURCE_DIR "/tests/fixtures/notifications/notification_service.py", nullptr));
    if (!m_process)
        throw std::runtime_error(std::string("dbusmock did not start: ") + error->message);
    // The flag outlives this call: the wait ends whenever the process does.
    auto ended = std::make_shared<bool>(false);
    // The callback may run long after start() has returned. It therefore gets its own
    // heap-allocated shared pointer to the flag, which the unique_ptr frees.
    g_subprocess_wait_async(
        m_process.get(), nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(data));
            **flag = true;
        },
        new std::shared_ptr<bool>(ended));
    // A process that dies early ends the wait at once instead of using up the 20 seconds. The flag
    // is tested again because the name could have an owner even though this process has ended.
    bool appeared = runMainLoopUntil([&] { return *ended || hasOwner(); }, 20000) && !*ended;
    if (!appeared) {
        g_subprocess_force_exit(m_process.get());
        // Gives the pending wait a chance to finish before the process is let go; a null m_process
        // lets a later start() try again.
        runMainLoopUntil([&] { return *ended; }, 5000);
        m_process = nullptr;
        throw std::runtime_error("the notification service did not appear on the bus");
    }
}

void MockNotificationService::stop()
{
    if (!m_process)
        return;
    // A forced exit also ends a process that freeze() has stopped, so no thaw() is needed first.
    g_subprocess_force_exit(m_process.get());
    g_subprocess_wait(m_process.get(), nullptr, nullptr);
    m_process = nullptr;
    // The bus may drop the name a little after the process is gone. Without this wait a following
    // start() could see the old owner and return before the new service is ready.
    runMainLoopUntil([&] { return !hasOwner(); }, 10000);
}

bool MockNotificationService::hasOwner()
{
    GRefPtr<GVariant> answer = adoptGRef(g_dbus_connection_call_sync(m_bus.get(), "org.freedesktop.DBus",
        "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", s_serviceName),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    // The "b" format writes a gboolean, which is wider than a C++ bool. It stays FALSE when the
    // call fails, so an unreachable bus counts as no owner.
    gboolean owned = FALSE;
    if (answer)
        g_variant_get(answer.get(), "(b)", &owned);
    return owned;
}

// Blocks for up to five seconds and throws with the method's name on an error. The caller owns the
// returned reference and must adopt it; floating parameters are consumed by the call.
GVariant* MockNotificationService::control(const char* method, GVariant* parameters)
{
    GUniquePtr<GError> error;
    GVariant* answer = g_dbus_connection_call_sync(m_bus.get(), s_serviceName, "/org/freedesktop/Notifications",
        s_controlInterface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &GOutPtr(error));
    if (!answer)
        throw std::runtime_error(std::string(method) + ": " + error->message);
    return answer;
}

std::vector<MockNotificationService::Shown> MockNotificationService::shown()
{
    GRefPtr<GVariant> answer = adoptGRef(control("Shown", nullptr));
    std::vector<Shown> result;
    // The answer is a tuple even for a single result, so the list is its child 0.
    GRefPtr<GVariant> list = adoptGRef(g_variant_get_child_value(answer.get(), 0));
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
        GRefPtr<GVariant> item = adoptGRef(g_variant_get_child_value(list.get(), i));
        Shown shown;
        const char* summary = nullptr;
        const char* body = nullptr;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        // The "&s" strings point into item and are copied below before it is released. The two
        // containers come back as newly allocated iterators, which the owners below free.
        g_variant_get(item.get(), "(u&s&sasa{ss}i)", &shown.id, &summary, &body, &actions, &hints, &shown.timeout);
        GUniquePtr<GVariantIter> ownedActions(actions);
        GUniquePtr<GVariantIter> ownedHints(hints);
        shown.summary = summary;
        shown.body = body;
        const char* text = nullptr;
        while (g_variant_iter_next(actions, "&s", &text))
            shown.actions.push_back(text);
        const char* key = nullptr;
        while (g_variant_iter_next(hints, "{&s&s}", &key, &text))
            shown.hints[key] = text;
        result.push_back(std::move(shown));
    }
    return result;
}

uint32_t MockNotificationService::notifyCount()
{
    GRefPtr<GVariant> answer = adoptGRef(control("NotifyCount", nullptr));
    uint32_t count = 0;
    g_variant_get(answer.get(), "(u)", &count);
    return count;
}

void MockNotificationService::invokeAction(uint32_t id, const std::string& key)
{
    GRefPtr<GVariant> answer = adoptGRef(control("InvokeAction", g_variant_new("(us)", id, key.c_str())));
}

void MockNotificationService::close(uint32_t id, uint32_t reason)
{
    GRefPtr<GVariant> answer = adoptGRef(control("Close", g_variant_new("(uu)", id, reason)));
}

// The type given to the builder makes an empty list valid: it sends an empty array, a service
// without capabilities. g_variant_new takes over the builder's content, so it needs no clearing.
void MockNotificationService::setCapabilities(const std::vector<std::string>& capabilities)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (auto& capability : capabilities)
        g_variant_builder_add(&builder, "s", capability.c_str());
    GRefPtr<GVariant> answer = adoptGRef(control("SetCapabilities", g_variant_new("(as)", &builder)));
}

// Ids 3 and 4 with key "action" travel as one message, ([3, 4], "action"). With no callback,
// neither the answer nor an error is reported; callers see the effect only through the signals
// that follow.
void MockNotificationService::invokeActionsWithoutWaiting(const std::vector<uint32_t>& ids, const std::string& key)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("au"));
    for (uint32_t id : ids)
        g_variant_builder_add(&builder, "u", id);
    g_dbus_connection_call(m_bus.get(), s_serviceName, "/org/freedesktop/Notifications", s_controlInterface,
        "InvokeActions", g_variant_new("(aus)", &builder, key.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr, nullptr);
}

// A frozen process keeps its bus name, so hasOwner() stays true while a control call runs into its
// timeout and throws. Without a process this does nothing.
void MockNotificationService::freeze()
{
    if (m_process)
        g_subprocess_send_signal(m_process.get(), SIGSTOP);
}

void MockNotificationService::thaw()
{
    if (m_process)
        g_subprocess_send_signal(m_process.get(), SIGCONT);
}
