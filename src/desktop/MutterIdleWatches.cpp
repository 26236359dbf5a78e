/*
 * Keeps a list of watch entries in step with whichever process owns the idle monitor's bus name. A
 * new watch is listed and, if an owner is known, added there by an asynchronous call whose reply
 * brings the id that later signals and removals use. When the owner changes, the ids are dropped
 * and the entries still waiting to fire are added to the new one. An entry calls its function at
 * most once. Destroying a handle takes its entry off the list and, if it has an id, off the
 * compositor.
 */
#include "desktop/MutterIdleWatches.h"

#include "log/Log.h"
#include "util/Boundary.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <algorithm>
#include <list>
#include <string>

namespace {

constexpr const char* s_busName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* s_objectPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* s_interface = "org.gnome.Mutter.IdleMonitor";

// Shared by the monitor's list, the caller's handle and an add still in flight, so it can outlive
// the first two. An empty fired means spent or removed.
struct WatchEntry {
    enum Kind { Idle, Active } kind;
    // Must be 64 bits wide: g_variant_new() reads it from its variable arguments as a "t".
    guint64 thresholdMS { 0 };
    std::function<void()> fired;
    // The compositor's id on the current owner; 0 until its add answers.
    guint32 id { 0 };
    // Tells added() that the handle went while the call was out, when remove() had no id to send
    // yet.
    bool removed { false };
};

} // namespace

// MutterIdleWatches holds the lasting strong reference; handles and calls in flight hold weak
// ones. It must live in a shared_ptr, since addToCompositor() uses weak_from_this().
struct MutterIdleWatches::Monitor : std::enable_shared_from_this<MutterIdleWatches::Monitor> {
    explicit Monitor(GDBusConnection* sessionBus)
        : bus(sessionBus)
        , cancellable(adoptGRef(g_cancellable_new()))
    {
    }
    ~Monitor()
    {
        // Calls in flight still reach added() later, with a cancelled error, and free their
        // AddCall there. The name watch and the subscription carry a bare this, so both have to
        // end before the monitor is gone.
        g_cancellable_cancel(cancellable.get());
        if (nameWatch)
            g_bus_unwatch_name(nameWatch);
        if (firedSubscription)
            g_dbus_connection_signal_unsubscribe(bus.get(), firedSubscription);
        for (auto& entry : entries)
            removeFromCompositor(*entry);
    }

    void start()
    {
        nameWatch = g_bus_watch_name_on_connection(
            bus.get(), s_busName, G_BUS_NAME_WATCHER_FLAGS_NONE, appeared, vanished, this, nullptr);
    }

    static void appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) noexcept
    {
        atBoundary("Following the idle monitor's owner", [&] { static_cast<Monitor*>(self)->ownerChanged(owner); });
    }
    static void vanished(GDBusConnection*, const gchar*, gpointer self) noexcept
    {
        atBoundary("Following the idle monitor's owner", [&] { static_cast<Monitor*>(self)->ownerChanged(""); });
    }

    // An empty next means no owner, which is also the starting state, so a first "vanished"
    // changes nothing.
    void ownerChanged(const std::string& next)
    {
        if (next == owner)
            return;
        if (firedSubscription)
            g_dbus_connection_signal_unsubscribe(bus.get(), firedSubscription);
        firedSubscription = 0;
        owner = next;
        // Outdates the replies still to come: for an add sent at generation 1, a restart makes it
        // 2 on vanishing and 3 on appearing, so the late reply no longer matches and its id is not
        // stored.
        ++ownerGeneration;
        // The old owner's ids mean nothing to the new one.
        for (auto& entry : entries)
            entry->id = 0;
        if (owner.empty())
            return;
        // Only the owner's own signals: another client on the bus could send one of the same name.
        firedSubscription = g_dbus_connection_signal_subscribe(bus.get(), owner.c_str(), s_interface, "WatchFired",
            s_objectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, watchFired, this, nullptr);
        // Spent entries stay listed until their handle goes, but must not be added again.
        for (auto& entry : entries) {
            if (entry->fired)
                addToCompositor(entry);
        }
    }

    struct AddCall {
        std::weak_ptr<Monitor> monitor;
        std::shared_ptr<WatchEntry> entry;
        std::string owner;
        uint64_t generation;
    };

    // Needs a non-empty owner. The call goes to the unique name, so the id in the reply belongs to
    // the owner and generation stored beside it.
    void addToCompositor(const std::shared_ptr<WatchEntry>& entry)
    {
        bool idle = entry->kind == WatchEntry::Idle;
        g_dbus_connection_call(bus.get(), owner.c_str(), s_objectPath, s_interface,
            idle ? "AddIdleWatch" : "AddUserActiveWatch", idle ? g_variant_new("(t)", entry->thresholdMS) : nullptr,
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable.get(), added,
            new AddCall { weak_from_this(), entry, owner, ownerGeneration });
    }

    static void added(GObject* connection, GAsyncResult* result, gpointer data) noexcept
    {
        std::unique_ptr<AddCall> call(static_cast<AddCall*>(data));
        GUniquePtr<GError> error;
        auto reply = adoptGRef(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &GOutPtr(error)));
        if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return;
        atBoundary("Adding a watch on the idle monitor", [&] {
            auto monitor = call->monitor.lock();
            if (!monitor)
                return;
            if (!reply) {
                // A compositor that went away gets the watch again from its successor.
                if (call->generation == monitor->ownerGeneration)
                    Log::msg(std::string("The compositor's idle monitor did not add a watch: ") + error->message);
                return;
            }
            guint32 id = 0;
            g_variant_get(reply.get(), "(u)", &id);
            // The handle went, or the owner changed, while the add was on its way: the watch
            // is of no use, but the compositor holds it until told.
            if (call->entry->removed || call->generation != monitor->ownerGeneration) {
                // Sent to the owner that issued the id: at the current owner the same number could
                // be another watch.
                monitor->removeOnCompositor(call->owner, id);
                return;
            }
            call->entry->id = id;
        });
    }

    static void watchFired(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
        GVariant* parameters, gpointer self) noexcept
    {
        atBoundary("Reading a fired idle watch", [&] {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")))
                return;
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            static_cast<Monitor*>(self)->fired(id);
        });
    }

    void fired(guint32 id)
    {
        // An id already removed (or never ours) fires nothing.
        auto found = std::find_if(
            entries.begin(), entries.end(), [&](auto& entry) { return id && entry->id == id && entry->fired; });
        if (found == entries.end())
            return;
        auto entry = *found;
        // The compositor drops an active watch once it fired; an idle watch stays until removed.
        if (entry->kind == WatchEntry::Active)
            entry->id = 0;
        // Moved to a local first: the handler may destroy its own handle, and remove() clears
        // entry->fired, which would otherwise destroy the function while it runs. No member is
        // touched after the call, as it may end the monitor too.
        auto handler = std::move(entry->fired);
        entry->fired = nullptr;
        handler();
    }

    void remove(const std::shared_ptr<WatchEntry>& entry)
    {
        entry->removed = true;
        entry->fired = nullptr;
        // The argument is the handle's own reference, not the list's, so the entry is still alive
        // for the removal below.
        entries.remove(entry);
        removeFromCompositor(*entry);
    }

    void removeFromCompositor(WatchEntry& entry)
    {
        // An id of 0 leaves nothing to take back: the add has not answered, the active watch has
        // fired, or the owner changed.
        if (entry.id && !owner.empty())
            removeOnCompositor(owner, entry.id);
        entry.id = 0;
    }

    void removeOnCompositor(const std::string& on, guint32 id)
    {
        // No answer wanted: a compositor that has gone took its watches with it.
        g_dbus_connection_call(bus.get(), on.c_str(), s_objectPath, s_interface, "RemoveWatch",
            g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    }

    GRefPtr<GDBusConnection> bus;
    GRefPtr<GCancellable> cancellable;
    std::string owner;
    uint64_t ownerGeneration { 0 };
    guint nameWatch { 0 };
    guint firedSubscription { 0 };
    std::list<std::shared_ptr<WatchEntry>> entries;
};

namespace {

class MutterWatch final : public IdleWatches::Watch {
public:
    MutterWatch(std::weak_ptr<MutterIdleWatches::Monitor> monitor, std::shared_ptr<WatchEntry> entry)
        : m_monitor(std::move(monitor))
        , m_entry(std::move(entry))
    {
    }
    ~MutterWatch() override
    {
        if (auto monitor = m_monitor.lock())
            monitor->remove(m_entry);
    }

private:
    std::weak_ptr<MutterIdleWatches::Monitor> m_monitor;
    std::shared_ptr<WatchEntry> m_entry;
};

std::unique_ptr<IdleWatches::Watch> addWatch(
    const std::shared_ptr<MutterIdleWatches::Monitor>& monitor, std::shared_ptr<WatchEntry> entry)
{
    // Listed before the owner is checked, so that ownerChanged() finds it when one appears.
    monitor->entries.push_back(entry);
    // Without an owner yet, the add waits for one.
    if (!monitor->owner.empty())
        monitor->addToCompositor(entry);
    return std::make_unique<MutterWatch>(monitor, std::move(entry));
}

} // namespace

MutterIdleWatches::MutterIdleWatches(GDBusConnection* sessionBus)
    : m_monitor(std::make_shared<Monitor>(sessionBus))
{
    m_monitor->start();
}

MutterIdleWatches::~MutterIdleWatches() = default;

// Clamped while still signed: 0 and -5 both become 1, whereas -5 converted to guint64 first would
// be an enormous threshold.
std::unique_ptr<IdleWatches::Watch> MutterIdleWatches::watchIdle(int64_t thresholdMS, std::function<void()> fired)
{
    auto entry = std::make_shared<WatchEntry>();
    entry->kind = WatchEntry::Idle;
    // The compositor takes at least a millisecond.
    entry->thresholdMS = static_cast<guint64>(std::max<int64_t>(thresholdMS, 1));
    entry->fired = std::move(fired);
    return addWatch(m_monitor, std::move(entry));
}

std::unique_ptr<IdleWatches::Watch> MutterIdleWatches::watchActive(std::function<void()> fired)
{
    auto entry = std::make_shared<WatchEntry>();
    entry->kind = WatchEntry::Active;
    entry->fired = std::move(fired);
    return addWatch(m_monitor, std::move(entry));
}
