#include "desktop/PortalFilePanels.h"

#include "desktop/ModalInputShield.h"
#include "log/Log.h"

#include <algorithm>

struct PortalFilePanels::Pending {
    PortalFileChooser::Dialog dialog;
    Completion completion;
    std::unique_ptr<PortalParentWindow::Use> parentWindow;
    std::unique_ptr<ModalInputShield> shield;
};

PortalFilePanels::PortalFilePanels(GDBusConnection* sessionBus, std::function<GtkWindow*()> window,
    FilePanels& fallback, std::chrono::milliseconds callTimeout)
    : m_window(std::move(window))
    , m_fallback(fallback)
    , m_chooser(sessionBus, callTimeout)
{
}

PortalFilePanels::~PortalFilePanels()
{
    // The window's exports end before the chooser closes its requests; neither answers anything.
    m_pending.clear();
}

void PortalFilePanels::runOpenPanel(Completion completion)
{
    run({ DesktopPortal::FileDialog::Open, "Open File", {}, std::nullopt }, std::move(completion));
}

void PortalFilePanels::runSavePanel(const std::string* defaultName, Completion completion)
{
    run({ DesktopPortal::FileDialog::Save, "Save File", {},
            defaultName ? std::optional<std::string>(*defaultName) : std::nullopt },
        std::move(completion));
}

void PortalFilePanels::showAlert(const std::string& message, const std::string& informative, const std::string& button)
{
    m_fallback.showAlert(message, informative, button);
}

void PortalFilePanels::run(PortalFileChooser::Dialog dialog, Completion completion)
{
    auto pending = std::make_shared<Pending>(Pending { std::move(dialog), std::move(completion), nullptr, nullptr });
    m_pending.push_back(pending);
    // Weak: a dialog that ended (or a host that quit) meanwhile is not taken up again.
    m_chooser.whenKnown([this, weak = std::weak_ptr<Pending>(pending)](bool offered) {
        auto pending = weak.lock();
        if (!pending)
            return;
        if (!offered) {
            fallBack(pending, "no desktop portal on the session bus offers a file chooser now");
            return;
        }
        auto use = m_parentWindow.identify(m_window(), [this, weak](const std::string& parentWindow) {
            if (auto pending = weak.lock())
                show(pending, parentWindow);
        });
        // Kept while the dialog lasts; one that already ended drops it with its last owner here.
        pending->parentWindow = std::move(use);
    });
}

void PortalFilePanels::show(const std::shared_ptr<Pending>& pending, const std::string& parentWindow)
{
    pending->dialog.parentWindow = parentWindow;
    Log::msgFormat("File dialog \"%@\": the desktop portal's chooser.", pending->dialog.title);
    auto weak = std::weak_ptr<Pending>(pending);
    m_chooser.run(
        pending->dialog,
        [this, weak](PortalFileChooser::Outcome outcome) {
            if (auto pending = weak.lock())
                ended(pending, std::move(outcome));
        },
        [this, weak] {
            // Modal as GTK's own dialog is, once the portal shows it: the page under it takes
            // no clicks meanwhile (and a portal slow to take it holds up nothing).
            if (auto pending = weak.lock())
                pending->shield = std::make_unique<ModalInputShield>(m_window());
        });
}

void PortalFilePanels::ended(const std::shared_ptr<Pending>& pending, PortalFileChooser::Outcome outcome)
{
    using Kind = PortalFileChooser::Outcome::Kind;
    if (outcome.kind == Kind::NotOffered || outcome.kind == Kind::CallFailed) {
        // Nothing was shown: the page's request is not lost to a portal that failed it.
        fallBack(pending,
            outcome.kind == Kind::NotOffered ? "the desktop portal went away"
                                             : "the desktop portal did not take it: " + outcome.problem);
        return;
    }
    if (!takePending(pending))
        return;
    if (outcome.kind == Kind::Chosen) {
        pending->completion(OKResult, std::move(outcome.path));
        return;
    }
    if (outcome.kind == Kind::PortalGone)
        Log::msgFormat("File dialog \"%@\": the desktop portal left while it was open; the page gets the cancel "
                       "answer.",
            pending->dialog.title);
    else if (!outcome.problem.empty())
        Log::msgFormat("File dialog \"%@\": no local file from the desktop portal (%@); the page gets the cancel "
                       "answer.",
            pending->dialog.title, outcome.problem);
    pending->completion(CancelResult, {});
}

void PortalFilePanels::fallBack(const std::shared_ptr<Pending>& pending, const std::string& why)
{
    if (!takePending(pending))
        return;
    Log::msgFormat("File dialog \"%@\": GTK's chooser (%@).", pending->dialog.title, why);
    const auto& dialog = pending->dialog;
    if (dialog.kind == DesktopPortal::FileDialog::Open)
        m_fallback.runOpenPanel(std::move(pending->completion));
    else
        m_fallback.runSavePanel(dialog.currentName ? &*dialog.currentName : nullptr, std::move(pending->completion));
}

std::shared_ptr<PortalFilePanels::Pending> PortalFilePanels::takePending(const std::shared_ptr<Pending>& pending)
{
    auto found = std::find(m_pending.begin(), m_pending.end(), pending);
    if (found == m_pending.end())
        return nullptr;
    m_pending.erase(found);
    // The window's export and its shield end with the dialog.
    pending->parentWindow.reset();
    pending->shield.reset();
    return pending;
}
