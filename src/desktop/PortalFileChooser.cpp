#include "desktop/PortalFileChooser.h"

#include "log/Log.h"
#include "util/Boundary.h"
#include "util/GUniquePtr.h"

#include <algorithm>

namespace {

// The version property is answered by the portal itself, without its backend: a portal that
// takes longer is in no state to show a dialog.
constexpr std::chrono::milliseconds s_versionTimeout { 5000 };

using WeakOpen = std::weak_ptr<PortalFileChooser::Open>;

void deleteWeakOpen(gpointer box) noexcept
{
    delete static_cast<WeakOpen*>(box);
}

bool isCancelled(const GError* error)
{
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Answers that say the owner has no file chooser at all, rather than that it failed to answer.
bool saysNotOffered(const GError* error)
{
    return g_dbus_error_is_remote_error(error)
        && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS));
}

} // namespace

struct PortalFileChooser::VersionCall {
    PortalFileChooser* chooser;
    uint64_t generation;
};

struct PortalFileChooser::Open {
    PortalFileChooser* chooser;
    // The owner's unique name when the call went out: the only sender of its answer.
    std::string owner;
    std::string handle;
    guint subscription { 0 };
    // The portal has answered the call: the dialog is its to show.
    bool isTaken { false };
    GRefPtr<GCancellable> cancellable;
    Completion completion;
    std::function<void()> taken;
};

PortalFileChooser::PortalFileChooser(GDBusConnection* sessionBus, std::chrono::milliseconds timeout)
    : m_bus(sessionBus)
    , m_timeout(timeout)
    , m_cancellable(adoptGRef(g_cancellable_new()))
{
    if (!m_bus)
        m_owner = std::string();
}

PortalFileChooser::~PortalFileChooser()
{
    g_cancellable_cancel(m_cancellable.get());
    if (m_nameWatch)
        g_bus_unwatch_name(m_nameWatch);
    bool closed = false;
    for (auto& open : m_open) {
        if (open->subscription)
            g_dbus_connection_signal_unsubscribe(m_bus.get(), open->subscription);
        g_cancellable_cancel(open->cancellable.get());
        closeOnPortal(*open);
        closed = true;
    }
    // The host may be about to end: the closes leave before it does. Only the socket is waited
    // for, never the portal.
    if (closed)
        g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
}

bool PortalFileChooser::known() const
{
    return m_owner && (m_owner->empty() || m_offer == Offer::Offered || m_offer == Offer::NotOffered);
}

void PortalFileChooser::whenKnown(std::function<void(bool offered)> answer)
{
    if (known()) {
        answer(m_offer == Offer::Offered && !m_owner->empty());
        return;
    }
    m_waiting.push_back([this, answer = std::move(answer)]() mutable { whenKnown(std::move(answer)); });
    learn();
}

void PortalFileChooser::learn()
{
    if (!m_nameWatch) {
        // Not before the first dialog: a host that never opens one never asks the portal.
        m_nameWatch = g_bus_watch_name_on_connection(m_bus.get(), DesktopPortal::busName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            nameAppeared, nameVanished, this, nullptr);
        return;
    }
    if (!m_owner || m_owner->empty() || m_offer != Offer::Unknown)
        return;
    m_offer = Offer::Asking;
    // The chooser outlives the call unless it cancels it (see versionReplied()).
    g_dbus_connection_call(m_bus.get(), m_owner->c_str(), DesktopPortal::objectPath, "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", DesktopPortal::fileChooserInterface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(std::min(m_timeout, s_versionTimeout).count()),
        m_cancellable.get(), versionReplied, new VersionCall { this, m_ownerGeneration });
}

void PortalFileChooser::wakeWaiting()
{
    // Taken out first: a waiting dialog may start another.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& wake : waiting)
        wake();
}

void PortalFileChooser::nameAppeared(GDBusConnection*, const char*, const char* owner, gpointer self) noexcept
{
    atBoundary(
        "Following the desktop portal's owner", [&] { static_cast<PortalFileChooser*>(self)->ownerChanged(owner); });
}

void PortalFileChooser::nameVanished(GDBusConnection*, const char*, gpointer self) noexcept
{
    atBoundary(
        "Following the desktop portal's owner", [&] { static_cast<PortalFileChooser*>(self)->ownerChanged(""); });
}

void PortalFileChooser::ownerChanged(const std::string& owner)
{
    if (m_owner == owner)
        return;
    m_owner = owner;
    ++m_ownerGeneration;
    m_offer = Offer::Unknown;
    // What another owner took it cannot answer for any more. A dialog it had not taken yet was
    // never shown: it goes elsewhere instead.
    std::vector<std::shared_ptr<Open>> ended;
    for (auto& open : m_open) {
        if (open->owner != owner)
            ended.push_back(open);
    }
    for (auto& open : ended) {
        if (open->isTaken)
            finish(open, { Outcome::Kind::PortalGone, {}, "the desktop portal left while its dialog was open" });
        else
            finish(open, { Outcome::Kind::CallFailed, {}, "the desktop portal left before it took the dialog" });
    }
    if (m_waiting.empty())
        return;
    if (owner.empty())
        wakeWaiting();
    else
        learn();
}

void PortalFileChooser::versionReplied(GObject* bus, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<VersionCall> call(static_cast<VersionCall*>(data));
    GUniquePtr<GError> error;
    auto reply = adoptGRef(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &GOutPtr(error)));
    // Cancelled only by the destructor: the chooser is gone.
    if (!reply && isCancelled(error.get()))
        return;
    atBoundary("Reading the desktop portal's file chooser version", [&] {
        // An answer of an owner that has been replaced since says nothing about this one.
        if (call->generation == call->chooser->m_ownerGeneration)
            call->chooser->offerAnswered(reply.get(), error.get());
    });
}

void PortalFileChooser::offerAnswered(GVariant* reply, const GError* error)
{
    bool transient = false;
    if (reply) {
        GVariant* inner = nullptr;
        g_variant_get(reply, "(v)", &inner);
        GRefPtr<GVariant> version = adoptGRef(inner);
        if (g_variant_is_of_type(version.get(), G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(version.get()) >= 1) {
            m_offer = Offer::Offered;
        } else {
            m_offer = Offer::NotOffered;
            Log::msg("The desktop portal's file chooser gives no version; file dialogs are GTK's.");
        }
    } else {
        m_offer = Offer::NotOffered;
        transient = !saysNotOffered(error);
        Log::msgFormat("The desktop portal offers no file chooser (%@); file dialogs are GTK's%@.", error->message,
            transient ? " until it answers" : "");
    }
    wakeWaiting();
    // A portal that only failed to answer is asked again at the next dialog.
    if (transient && m_offer == Offer::NotOffered)
        m_offer = Offer::Unknown;
}

void PortalFileChooser::run(Dialog dialog, Completion completion, std::function<void()> taken)
{
    whenKnown([this, dialog = std::move(dialog), completion = std::move(completion), taken = std::move(taken)](
                  bool offered) mutable {
        if (!offered) {
            completion({ Outcome::Kind::NotOffered, {}, {} });
            return;
        }
        send(dialog, std::move(completion), std::move(taken));
    });
}

void PortalFileChooser::send(const Dialog& dialog, Completion completion, std::function<void()> taken)
{
    auto open = std::make_shared<Open>();
    open->chooser = this;
    open->owner = *m_owner;
    open->cancellable = adoptGRef(g_cancellable_new());
    open->completion = std::move(completion);
    open->taken = std::move(taken);
    std::string token = "plivox" + std::to_string(++m_lastToken);
    const char* unique = g_dbus_connection_get_unique_name(m_bus.get());
    // Listened for before the call: the portal may answer before its reply to the call arrives.
    listen(open, DesktopPortal::requestPath(unique ? unique : "", token));
    m_open.push_back(open);
    const bool isOpen = dialog.kind == DesktopPortal::FileDialog::Open;
    g_dbus_connection_call(m_bus.get(), open->owner.c_str(), DesktopPortal::objectPath,
        DesktopPortal::fileChooserInterface, isOpen ? "OpenFile" : "SaveFile",
        DesktopPortal::fileChooserParameters(dialog.kind, dialog.parentWindow, dialog.title, token, dialog.currentName),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(m_timeout.count()),
        open->cancellable.get(), callReplied, new WeakOpen(open));
}

void PortalFileChooser::listen(const std::shared_ptr<Open>& open, const std::string& path)
{
    if (open->subscription)
        g_dbus_connection_signal_unsubscribe(m_bus.get(), open->subscription);
    open->handle = path;
    // Only the owner that took the dialog answers it: anyone else on the bus could send a
    // signal of the same name to the same path.
    open->subscription
        = g_dbus_connection_signal_subscribe(m_bus.get(), open->owner.c_str(), DesktopPortal::requestInterface,
            "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, responded, new WeakOpen(open), deleteWeakOpen);
}

void PortalFileChooser::callReplied(GObject* bus, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<WeakOpen> weak(static_cast<WeakOpen*>(data));
    GUniquePtr<GError> error;
    auto reply = adoptGRef(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &GOutPtr(error)));
    // Cancelled when the dialog already ended (an answer, its owner gone) or the chooser went.
    if (!reply && isCancelled(error.get()))
        return;
    atBoundary("Reading the desktop portal's reply to a file dialog", [&] {
        auto open = weak->lock();
        if (!open)
            return;
        PortalFileChooser* chooser = open->chooser;
        if (!reply) {
            // A portal that only woke late would still show the dialog: it is closed first.
            chooser->closeOnPortal(*open);
            chooser->finish(open, { Outcome::Kind::CallFailed, {}, error->message });
            return;
        }
        open->isTaken = true;
        const char* handle = nullptr;
        g_variant_get(reply.get(), "(&o)", &handle);
        // A portal older than handle_token names its own path; an answer sent there before this
        // reply is lost, which only such a portal can cause.
        if (open->handle != handle)
            chooser->listen(open, handle);
        if (auto taken = std::move(open->taken))
            taken();
    });
}

void PortalFileChooser::responded(GDBusConnection*, const char* sender, const char*, const char*, const char*,
    GVariant* parameters, gpointer data) noexcept
{
    atBoundary("Reading the desktop portal's answer to a file dialog", [&] {
        auto open = static_cast<WeakOpen*>(data)->lock();
        if (!open || g_strcmp0(sender, open->owner.c_str()))
            return;
        DesktopPortal::FileChooserAnswer answer = DesktopPortal::readFileChooserResponse(parameters);
        if (answer.path)
            open->chooser->finish(open, { Outcome::Kind::Chosen, std::move(*answer.path), {} });
        else
            open->chooser->finish(open, { Outcome::Kind::NoFile, {}, std::move(answer.problem) });
    });
}

void PortalFileChooser::finish(const std::shared_ptr<Open>& open, Outcome outcome)
{
    auto found = std::find(m_open.begin(), m_open.end(), open);
    if (found == m_open.end())
        return;
    m_open.erase(found);
    if (open->subscription)
        g_dbus_connection_signal_unsubscribe(m_bus.get(), open->subscription);
    open->subscription = 0;
    g_cancellable_cancel(open->cancellable.get());
    auto completion = std::move(open->completion);
    // Last: the completion may start another dialog, or end this chooser.
    completion(std::move(outcome));
}

void PortalFileChooser::closeOnPortal(const Open& open)
{
    // No answer wanted: a request that is already gone has nothing to close.
    g_dbus_connection_call(m_bus.get(), open.owner.c_str(), open.handle.c_str(), DesktopPortal::requestInterface,
        "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}
