#pragma once

#include "desktop/DesktopPortalMessages.h"
#include "util/GRefPtr.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <gio/gio.h>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The desktop portal's file chooser on the session bus, for the host's open and save dialogs.
// Every call is asynchronous on the main context: a portal that is slow, frozen or gone never
// holds up the host's window.
//
// Whether the portal offers a file chooser is asked of the owner of its name (its "version"
// property) when a dialog first needs to know, and again only after the name changes owner.
// A dialog belongs to the owner that took it: its answer is taken only from that owner, on the
// request path that the call's handle_token gives, listened for before the call is made. An
// owner that leaves ends its dialogs.
class PortalFileChooser {
public:
    // How long the portal may take to take a dialog (not the user to answer it).
    static constexpr std::chrono::milliseconds callTimeout { 25000 };

    struct Dialog {
        DesktopPortal::FileDialog kind { DesktopPortal::FileDialog::Open };
        std::string title;
        std::string parentWindow;
        std::optional<std::string> currentName;
    };

    struct Outcome {
        enum class Kind {
            Chosen, // path is the file
            NoFile, // the user cancelled, or (problem says why) the answer held no local file
            NotOffered, // no portal with a file chooser owns the name: nothing was shown
            CallFailed, // the portal did not take the dialog (problem says why)
            PortalGone, // the owner that took the dialog left while it was open
        };
        Kind kind { Kind::NoFile };
        std::string path;
        std::string problem;
    };
    using Completion = std::function<void(Outcome)>;

    // Without a bus no portal is ever offered.
    explicit PortalFileChooser(GDBusConnection* sessionBus, std::chrono::milliseconds timeout = callTimeout);
    // Dialogs still open are closed on the portal; none of them is answered.
    ~PortalFileChooser();
    PortalFileChooser(const PortalFileChooser&) = delete;
    PortalFileChooser& operator=(const PortalFileChooser&) = delete;

    // Whether a portal with a file chooser owns the name now: at once when that is known, else
    // once the owner has answered.
    void whenKnown(std::function<void(bool offered)>);
    // Shows the dialog on the portal. The completion comes once: NotOffered at once when no
    // portal offers a file chooser, anything else later from the main loop. taken comes first
    // when the portal has taken the dialog (and is showing it).
    void run(Dialog, Completion, std::function<void()> taken = nullptr);

    struct Open;

private:
    struct VersionCall;
    enum class Offer { Unknown, Asking, Offered, NotOffered };

    bool known() const;
    void learn();
    void wakeWaiting();
    void send(const Dialog&, Completion, std::function<void()> taken);
    void finish(const std::shared_ptr<Open>&, Outcome);
    void listen(const std::shared_ptr<Open>&, const std::string& path);
    void closeOnPortal(const Open&);
    void ownerChanged(const std::string& owner);
    void offerAnswered(GVariant* reply, const GError*);

    static void nameAppeared(GDBusConnection*, const char*, const char* owner, gpointer self) noexcept;
    static void nameVanished(GDBusConnection*, const char*, gpointer self) noexcept;
    static void versionReplied(GObject* bus, GAsyncResult*, gpointer call) noexcept;
    static void callReplied(GObject* bus, GAsyncResult*, gpointer open) noexcept;
    static void responded(GDBusConnection*, const char* sender, const char* path, const char*, const char*,
        GVariant* parameters, gpointer open) noexcept;

    GRefPtr<GDBusConnection> m_bus;
    std::chrono::milliseconds m_timeout;
    GRefPtr<GCancellable> m_cancellable;
    guint m_nameWatch { 0 };
    // Unknown until the watch's first answer; empty while nobody owns the name.
    std::optional<std::string> m_owner;
    uint64_t m_ownerGeneration { 0 };
    Offer m_offer { Offer::Unknown };
    std::vector<std::function<void()>> m_waiting;
    std::list<std::shared_ptr<Open>> m_open;
    uint64_t m_lastToken { 0 };
};
