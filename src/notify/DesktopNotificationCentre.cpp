/*
 * Keeps every notification's state by its identifier and takes it through a queue, a Notify call
 * and that call's answer. show queues, sendWaiting sends once the owner and its capabilities are
 * known, and the answer brings the service's number, by which later signals find the identifier
 * again. ownerChanged ends what belonged to the previous owner. The static callbacks at the end
 * hand GIO's results to the methods. Entries, queue and number map refer to one another, so a
 * change to one has to be matched in the others.
 */
#include "notify/DesktopNotificationCentre.h"

#include "log/Log.h"
#include "notify/FreedesktopNotificationMessages.h"
#include "notify/NotificationCentreDelegate.h"
#include "util/Boundary.h"
#include "util/GUniquePtr.h"

#include <cstring>
#include <memory>

namespace Messages = FreedesktopNotifications;

// One call to the service: whom it went to and, for Notify, what it was for.
struct DesktopNotificationCentre::CallContext {
    // Not owned. It may dangle once the call was cancelled, so the callbacks check for that before
    // using it.
    DesktopNotificationCentre* centre;
    std::string owner;
    std::string identifier;
    // Compared with Entry::call: an identifier withdrawn and shown again has a new number, so the
    // old answer is not taken for the new one's.
    uint64_t call { 0 };
    // The number the call asked to replace, 0 for a new notification. It is kept here because the
    // entry may be gone when a failure comes.
    uint32_t replacesId { 0 };
};

namespace {

// Notify calls awaiting their answer at one time. The bus refuses a connection more unanswered
// calls than its limit (128 by default), and the host's other parts share the connection.
constexpr size_t s_notifyCallsLimit = 32;

// The answer, or none with the error; none and no error when the centre has gone.
GRefPtr<GVariant> finishCall(GObject* bus, GAsyncResult* result, GUniquePtr<GError>& error, bool& cancelled)
{
    GRefPtr<GVariant> answer
        = adoptGRef(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &GOutPtr(error)));
    // Only the destructor cancels, so this outcome tells the callbacks that their pointer to the
    // centre is no longer valid.
    cancelled = !answer && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
    return answer;
}

} // namespace

DesktopNotificationCentre::DesktopNotificationCentre(std::string applicationName)
    : m_applicationName(std::move(applicationName))
    , m_cancellable(adoptGRef(g_cancellable_new()))
{
}

DesktopNotificationCentre::~DesktopNotificationCentre()
{
    // Calls still pending run their callbacks later; those see the cancellation, free their
    // context and return.
    g_cancellable_cancel(m_cancellable.get());
    if (m_signalSubscription)
        g_dbus_connection_signal_unsubscribe(m_bus.get(), m_signalSubscription);
    if (m_nameWatch)
        g_bus_unwatch_name(m_nameWatch);
    // The last withdrawals leave before the process ends: this waits for the bus's socket only,
    // never for the service. What stays on screen outlives the host, and its actions and signals
    // no longer reach it.
    if (m_bus)
        g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
}

size_t DesktopNotificationCentre::unansweredCalls() const
{
    // The name watch is not in m_callsInFlight, so it counts as one question from its start until
    // the first report, an owner or none, sets m_owner.
    return m_callsInFlight + (m_nameWatch && !m_owner ? 1 : 0);
}

void DesktopNotificationCentre::connect()
{
    // A failed connection leaves m_owner empty rather than unset, so later calls stop here too and
    // do not ask for the bus again.
    if (m_connecting || m_bus || m_owner)
        return;
    m_connecting = true;
    ++m_callsInFlight;
    g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), onBus, this);
}

NotificationCapabilities DesktopNotificationCentre::capabilities()
{
    connect();
    return m_capabilities.value_or(NotificationCapabilities {});
}

bool DesktopNotificationCentre::show(const Notification& notification)
{
    connect();
    // Only a known absence refuses. While m_owner is unset the notification is queued and
    // ownerChanged decides about it.
    if (m_owner && m_owner->empty()) {
        reportOutage("no service owns its name");
        return false;
    }
    auto [found, isNew] = m_entries.try_emplace(notification.identifier);
    Entry& entry = found->second;
    entry.notification = notification;
    // One still on its way is replaced once its number is known.
    if (entry.state == Entry::State::Sending)
        return true;
    // An entry already Waiting keeps its place and just gets the newer content. A Shown one joins
    // the end of the queue and keeps its id, so the service replaces it.
    if (isNew || entry.state == Entry::State::Shown) {
        entry.state = Entry::State::Waiting;
        entry.call = ++m_lastCall;
        m_waiting.emplace(entry.call, notification.identifier);
    }
    sendWaiting();
    return true;
}

void DesktopNotificationCentre::withdraw(const std::string& identifier)
{
    auto found = m_entries.find(identifier);
    if (found == m_entries.end())
        return;
    // Both are read first, because forget erases the entry they come from.
    bool isSending = found->second.state == Entry::State::Sending;
    uint32_t id = found->second.id;
    forget(identifier, found->second);
    // One still on its way is closed when its answer comes.
    if (!isSending)
        closeOnService(m_owner.value_or(""), id);
}

void DesktopNotificationCentre::forget(const std::string& identifier, Entry& entry)
{
    if (entry.id) {
        // A later answer may have mapped the same number to another identifier; that newer mapping
        // has to stay.
        auto mapped = m_identifiers.find(entry.id);
        if (mapped != m_identifiers.end() && mapped->second == identifier)
            m_identifiers.erase(mapped);
    }
    if (entry.state == Entry::State::Waiting)
        m_waiting.erase(entry.call);
    // The entry reference points into this map and must not be used after this.
    m_entries.erase(identifier);
}

void DesktopNotificationCentre::sendWaiting()
{
    // Places are handed out in rising order, so the map's first element is the oldest. With 32
    // calls unanswered and three waiting, one answer normally lets one more go.
    while (m_owner && !m_owner->empty() && m_capabilities && m_notifyCalls < s_notifyCallsLimit && !m_waiting.empty()) {
        std::string identifier = std::move(m_waiting.begin()->second);
        m_waiting.erase(m_waiting.begin());
        // Whatever is queued has an entry with a notification: forget and ownerChanged remove a
        // waiting entry from both maps.
        Entry& entry = m_entries.at(identifier);
        Notification notification = std::move(*entry.notification);
        send(identifier, entry, notification);
    }
}

// Needs the bus, the owner and its capabilities. sendWaiting checks for them; handleNotifyAnswer
// comes here only while the owner that took the previous call is still the current one.
void DesktopNotificationCentre::send(const std::string& identifier, Entry& entry, const Notification& notification)
{
    entry.state = Entry::State::Sending;
    entry.call = ++m_lastCall;
    // Owned by the call from here on; onNotify frees it, also after a failure or a cancellation.
    auto* context = new CallContext { this, *m_owner, identifier, entry.call, entry.id };
    GVariant* parameters = Messages::notifyParameters(m_applicationName, entry.id, notification, *m_capabilities);
    // From now until the answer, a notification in the entry means that show was called again
    // meanwhile.
    entry.notification.reset();
    ++m_callsInFlight;
    ++m_notifyCalls;
    // No time limit: a stopped service answers when it resumes, and its number is needed then.
    g_dbus_connection_call(m_bus.get(), context->owner.c_str(), Messages::objectPath, Messages::interfaceName, "Notify",
        parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, m_cancellable.get(), onNotify,
        context);
}

void DesktopNotificationCentre::notifyAnswered(const CallContext& context, GVariant* answer, const GError* error)
{
    // The counts drop before the answer is handled, so a replacement sent from there takes the
    // freed place: 32 falls to 31, rises to 32 again, and sendWaiting then sends nothing.
    --m_callsInFlight;
    --m_notifyCalls;
    handleNotifyAnswer(context, answer, error);
    sendWaiting();
}

void DesktopNotificationCentre::handleNotifyAnswer(const CallContext& context, GVariant* answer, const GError* error)
{
    auto found = m_entries.find(context.identifier);
    // The answer counts only if its entry still exists, still awaits this very call, and the owner
    // is the one that was asked.
    bool isCurrent = found != m_entries.end() && found->second.state == Entry::State::Sending
        && found->second.call == context.call && m_owner == context.owner;
    if (!answer) {
        // What the call would have replaced may still be on screen, answered by nobody.
        if (context.replacesId)
            closeOnService(context.owner, context.replacesId);
        if (isCurrent) {
            // The host keeps it in its lists and still withdraws it itself.
            reportOutage(error ? error->message : "no answer");
            forget(context.identifier, found->second);
        }
        return;
    }
    uint32_t id = 0;
    g_variant_get(answer, "(u)", &id);
    // Withdrawn, or dropped with its owner, while the call was under way: the service shows it
    // now, but no entry stands for it.
    if (!isCurrent) {
        closeOnService(context.owner, id);
        return;
    }
    Entry& entry = found->second;
    // The service may give a replacement a new number; the old one must then no longer lead to
    // this identifier.
    if (entry.id != id)
        m_identifiers.erase(entry.id);
    entry.id = id;
    entry.state = Entry::State::Shown;
    m_identifiers[id] = context.identifier;
    // The newer content goes out at once, past the queue, and replaces the number just received.
    if (entry.notification) {
        Notification next = std::move(*entry.notification);
        send(context.identifier, entry, next);
    }
}

void DesktopNotificationCentre::closeOnService(const std::string& owner, uint32_t id)
{
    // Id 0 means that the service never gave a number, so there is nothing to close.
    if (!m_bus || owner.empty() || !id)
        return;
    // No answer is asked for, so none counts against the bus's limit: a service that already
    // closed it would only answer with an error.
    auto message = adoptGRef(g_dbus_message_new_method_call(
        owner.c_str(), Messages::objectPath, Messages::interfaceName, "CloseNotification"));
    g_dbus_message_set_body(message.get(), g_variant_new("(u)", id));
    g_dbus_message_set_flags(message.get(),
        static_cast<GDBusMessageFlags>(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED | G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
    g_dbus_connection_send_message(m_bus.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
}

void DesktopNotificationCentre::ownerChanged(const std::string& owner)
{
    bool isFirstAnswer = !m_owner;
    if (m_owner == owner)
        return;
    // Saved before m_owner is overwritten, since the closing calls below must go to the old owner.
    std::string previous = m_owner.value_or("");
    m_owner = owner;
    // Holds sendWaiting back until the new owner has told its own capabilities.
    m_capabilities.reset();
    if (m_signalSubscription) {
        g_dbus_connection_signal_unsubscribe(m_bus.get(), m_signalSubscription);
        m_signalSubscription = 0;
    }

    // The old owner's notifications end here and run no handler: nobody can answer them any more.
    // One that a replaced owner still shows is closed there; answers still on their way are
    // closed when they come.
    bool droppedAny = false;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        Entry& dropped = entry->second;
        // Never shown by anyone and a new owner is there: it keeps its place and goes out after
        // the capabilities answer.
        if (dropped.state == Entry::State::Waiting && !dropped.id && !owner.empty()) {
            ++entry;
            continue;
        }
        if (dropped.state != Entry::State::Sending)
            closeOnService(previous, dropped.id);
        if (dropped.state == Entry::State::Waiting)
            m_waiting.erase(dropped.call);
        droppedAny = true;
        entry = m_entries.erase(entry);
    }
    m_identifiers.clear();

    if (owner.empty())
        reportOutage("no service owns its name");
    else {
        // Lets reportOutage log again when this owner is lost.
        m_serviceReachable = true;
        m_signalSubscription = g_dbus_connection_signal_subscribe(m_bus.get(), owner.c_str(), Messages::interfaceName,
            nullptr, Messages::objectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
        ++m_callsInFlight;
        g_dbus_connection_call(m_bus.get(), owner.c_str(), Messages::objectPath, Messages::interfaceName,
            "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
            m_cancellable.get(), onCapabilities, new CallContext { this, owner, {}, 0, 0 });
    }
    // Comes last, when the state is consistent, as the delegate may call show from here. A first
    // owner that finds only waiting notifications is not reported, because those go out by
    // themselves; a first answer of no owner that drops them is.
    if (m_delegate && (droppedAny || !isFirstAnswer))
        m_delegate->notificationServiceDidChange();
}

void DesktopNotificationCentre::capabilitiesAnswered(const std::string& owner, GVariant* answer)
{
    --m_callsInFlight;
    // An answer from an earlier owner says nothing about the current one, whose own answer is
    // still to come.
    if (m_owner != owner)
        return;
    // A failed call counts as an answer with default capabilities; otherwise the queue would wait
    // forever.
    m_capabilities = answer ? Messages::capabilitiesFromAnswer(answer) : NotificationCapabilities {};
    sendWaiting();
}

void DesktopNotificationCentre::signalReceived(const char* sender, const char* name, GVariant* parameters)
{
    if (!m_owner || *m_owner != sender)
        return;
    // The types are checked before unpacking, as the sender decides what a signal carries.
    bool isAction = !strcmp(name, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"));
    bool isClosed = !strcmp(name, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"));
    if (!isAction && !isClosed)
        return;
    uint32_t id = 0;
    g_variant_get_child(parameters, 0, "u", &id);
    // The service signals for other applications' notifications too; their numbers are not in the
    // map.
    auto mapped = m_identifiers.find(id);
    if (mapped == m_identifiers.end())
        return;
    // A copy, because forget erases the map element that holds the string.
    std::string identifier = mapped->second;

    if (isClosed) {
        // A replacement still queued is dropped as well, and one on its way is closed when its
        // answer comes.
        forget(identifier, m_entries.at(identifier));
        if (m_delegate)
            m_delegate->didCloseNotification(identifier);
        return;
    }
    const char* key = nullptr;
    g_variant_get_child(parameters, 1, "&s", &key);
    if (!m_delegate)
        return;
    // The keys are those notifyParameters offered. The entry stays until the service reports it
    // closed or the host withdraws it.
    if (!strcmp(key, Messages::actionKey))
        m_delegate->didActivateNotification(identifier, ActivationType::ActionButtonClicked);
    else if (!strcmp(key, Messages::otherKey))
        m_delegate->didDismissNotification(identifier);
    else if (!strcmp(key, Messages::defaultKey))
        m_delegate->didActivateNotification(identifier, ActivationType::ContentsClicked);
}

void DesktopNotificationCentre::reportOutage(const char* reason)
{
    // Logs once per outage: the flag stays false until ownerChanged sees an owner.
    if (!m_serviceReachable)
        return;
    Log::msgFormat("Desktop notifications: the notification service is not reachable (%@); the host keeps "
                   "its notifications until it is back.",
        reason);
    m_serviceReachable = false;
}

void DesktopNotificationCentre::onBus(GObject*, GAsyncResult* result, gpointer self) noexcept
{
    GUniquePtr<GError> error;
    GDBusConnection* bus = g_bus_get_finish(result, &GOutPtr(error));
    // Checked before self is touched, since the centre is gone in this case.
    if (!bus && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    auto* centre = static_cast<DesktopNotificationCentre*>(self);
    atBoundary("Connecting to the session bus", [&] {
        centre->m_connecting = false;
        --centre->m_callsInFlight;
        if (!bus) {
            // Logged first, with the bus's own message; the report that ownerChanged then makes is
            // silent.
            centre->reportOutage(error->message);
            centre->ownerChanged({});
            return;
        }
        centre->m_bus = adoptGRef(bus);
        // GIO calls one of the two handlers soon after this, even if nothing changes, and that
        // first call sets m_owner.
        centre->m_nameWatch = g_bus_watch_name_on_connection(bus, Messages::serviceName,
            G_BUS_NAME_WATCHER_FLAGS_AUTO_START, onNameAppeared, onNameVanished, centre, nullptr);
    });
}

void DesktopNotificationCentre::onNameAppeared(GDBusConnection*, const char*, const char* owner, gpointer self) noexcept
{
    atBoundary("The notification service appeared",
        [&] { static_cast<DesktopNotificationCentre*>(self)->ownerChanged(owner); });
}

void DesktopNotificationCentre::onNameVanished(GDBusConnection*, const char*, gpointer self) noexcept
{
    atBoundary(
        "The notification service vanished", [&] { static_cast<DesktopNotificationCentre*>(self)->ownerChanged({}); });
}

void DesktopNotificationCentre::onCapabilities(GObject* bus, GAsyncResult* result, gpointer data) noexcept
{
    // Takes the context over before anything else, so that it is freed on the cancelled path too.
    std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
    GUniquePtr<GError> error;
    bool cancelled = false;
    GRefPtr<GVariant> answer = finishCall(bus, result, error, cancelled);
    if (cancelled)
        return;
    atBoundary("The notification service's capabilities",
        [&] { context->centre->capabilitiesAnswered(context->owner, answer.get()); });
}

void DesktopNotificationCentre::onNotify(GObject* bus, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
    GUniquePtr<GError> error;
    bool cancelled = false;
    GRefPtr<GVariant> answer = finishCall(bus, result, error, cancelled);
    if (cancelled)
        return;
    atBoundary(
        "A notification's number", [&] { context->centre->notifyAnswered(*context, answer.get(), error.get()); });
}

void DesktopNotificationCentre::onSignal(GDBusConnection*, const char* sender, const char*, const char*,
    const char* name, GVariant* parameters, gpointer self) noexcept
{
    atBoundary("A notification service's signal",
        [&] { static_cast<DesktopNotificationCentre*>(self)->signalReceived(sender, name, parameters); });
}
