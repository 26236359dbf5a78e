#include "desktop/PortalParentWindow.h"

#include "log/Log.h"
#include "util/Boundary.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <algorithm>
#include <gdk/wayland/gdkwayland.h>
#include <gdk/x11/gdkx.h>
#include <optional>

namespace {

// A compositor answers an export at its next round trip; a dialog does not wait on one that
// never does.
constexpr guint s_exportTimeoutMS = 3000;

} // namespace

struct PortalParentWindow::Export {
    PortalParentWindow* owner { nullptr };
    GRefPtr<GdkSurface> surface;
    // Set once, when the compositor answers or is given up on.
    std::optional<std::string> identifier;
    // GDK holds the export: an unexport is owed.
    bool exported { false };
    // Inside GDK's callback, where the export is not ended; the last use's going is seen after.
    bool answering { false };
    size_t uses { 0 };
    uint64_t lastWaiter { 0 };
    std::list<std::pair<uint64_t, Identified>> waiting;
    guint timeout { 0 };

    ~Export()
    {
        if (timeout)
            g_source_remove(timeout);
        unexport();
    }

    void answer(std::string handle)
    {
        if (identifier)
            return;
        identifier = std::move(handle);
        if (timeout)
            g_source_remove(timeout);
        timeout = 0;
        // Taken out first, the identifier copied: a waiter may drop its use, and with the last
        // one this export leaves its owner (the caller holds it meanwhile).
        auto waiters = std::move(waiting);
        waiting.clear();
        std::string known = *identifier;
        for (auto& waiter : waiters)
            waiter.second(known);
    }

    void release(uint64_t waiter)
    {
        waiting.remove_if([&](auto& entry) { return entry.first == waiter; });
        --uses;
        endIfUnused();
    }

    // Not while the compositor's answer is awaited, nor inside GDK's callback: GDK ends its
    // export only when neither runs.
    void endIfUnused()
    {
        if (uses || !identifier || answering)
            return;
        auto& exports = owner->m_exports;
        auto found = std::find_if(exports.begin(), exports.end(), [this](auto& entry) { return entry.get() == this; });
        if (found == exports.end())
            return;
        // Held until the end of this call: leaving the owner's list may end this export.
        std::shared_ptr<Export> self = *found;
        exports.erase(found);
        unexport();
    }

    void unexport()
    {
        if (!exported)
            return;
        exported = false;
        // A window already gone took its export with it.
        if (!gdk_surface_is_destroyed(surface.get()))
            gdk_wayland_toplevel_unexport_handle(GDK_TOPLEVEL(surface.get()));
    }

    static void exportedHandle(GdkToplevel*, const char* handle, gpointer data) noexcept
    {
        atBoundary("Reading the window's exported handle", [&] {
            auto self = static_cast<std::weak_ptr<Export>*>(data)->lock();
            if (!self)
                return;
            self->answering = true;
            self->answer(std::string("wayland:") + handle);
            self->answering = false;
            self->endIfUnused();
        });
    }

    static gboolean gaveUp(gpointer data) noexcept
    {
        atBoundary("Waiting for the window's exported handle", [&] {
            auto self = static_cast<std::weak_ptr<Export>*>(data)->lock();
            if (!self)
                return;
            self->timeout = 0;
            Log::msg("The compositor did not export the host window in time; the dialog has no parent.");
            self->answer("");
            self->endIfUnused();
        });
        return G_SOURCE_REMOVE;
    }

    static void deleteWeak(gpointer data) noexcept { delete static_cast<std::weak_ptr<Export>*>(data); }
};

PortalParentWindow::Use::Use(std::weak_ptr<Export> exported, uint64_t waiter)
    : m_export(std::move(exported))
    , m_waiter(waiter)
{
}

PortalParentWindow::Use::~Use()
{
    if (auto exported = m_export.lock())
        exported->release(m_waiter);
}

PortalParentWindow::~PortalParentWindow()
{
    // Uses that outlive this find their export gone.
    auto exports = std::move(m_exports);
    m_exports.clear();
}

std::unique_ptr<PortalParentWindow::Use> PortalParentWindow::identify(GtkWindow* window, Identified identified)
{
    GdkSurface* surface = window ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
    if (surface && GDK_IS_X11_SURFACE(surface)) {
        GUniquePtr<char> identifier(g_strdup_printf("x11:%lx", gdk_x11_surface_get_xid(surface)));
        identified(identifier.get());
        return std::make_unique<Use>();
    }
    if (!surface || !GDK_IS_WAYLAND_TOPLEVEL(surface) || gdk_surface_is_destroyed(surface)) {
        identified("");
        return std::make_unique<Use>();
    }

    auto found = std::find_if(
        m_exports.begin(), m_exports.end(), [&](auto& candidate) { return candidate->surface.get() == surface; });
    std::shared_ptr<Export> exported;
    if (found != m_exports.end()) {
        exported = *found;
    } else {
        exported = std::make_shared<Export>();
        exported->owner = this;
        exported->surface = GRefPtr<GdkSurface>(surface);
        if (!gdk_wayland_toplevel_export_handle(GDK_TOPLEVEL(surface), Export::exportedHandle,
                new std::weak_ptr<Export>(exported), Export::deleteWeak)) {
            Log::msg("The compositor cannot export the host window; the dialog has no parent.");
            identified("");
            return std::make_unique<Use>();
        }
        exported->exported = true;
        exported->timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, s_exportTimeoutMS, Export::gaveUp,
            new std::weak_ptr<Export>(exported), Export::deleteWeak);
        m_exports.push_back(exported);
    }
    ++exported->uses;
    uint64_t waiter = ++exported->lastWaiter;
    auto use = std::make_unique<Use>(exported, waiter);
    if (exported->identifier)
        identified(*exported->identifier);
    else
        exported->waiting.emplace_back(waiter, std::move(identified));
    return use;
}
