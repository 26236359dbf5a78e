// The host's open and save dialogs against a stand-in for the desktop portal on a private bus
// of the case's own: what the portal is asked, how its answers reach the page, and what
// happens when it is missing, fails, lies about who answers, leaves mid-dialog or outlives the
// host. GTK's chooser is replaced by panels that record what they are asked.
#include "desktop/PortalFilePanels.h"

#include "CapturedLog.h"
#include "FakeDesktopPortal.h"
#include "MainLoopTesting.h"
#include "util/GUniquePtr.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// What the page would be told, and which panels were asked.
struct PageAnswer {
    int result;
    std::string path;
};

class RecordingPanels final : public FilePanels {
public:
    struct Shown {
        std::string kind;
        std::optional<std::string> name;
        Completion completion;
    };
    void runOpenPanel(Completion completion) override
    {
        shown.push_back({ "open", std::nullopt, std::move(completion) });
    }
    void runSavePanel(const std::string* defaultName, Completion completion) override
    {
        shown.push_back(
            { "save", defaultName ? std::optional<std::string>(*defaultName) : std::nullopt, std::move(completion) });
    }
    void showAlert(const std::string& message, const std::string&, const std::string&) override
    {
        alerts.push_back(message);
    }

    std::vector<Shown> shown;
    std::vector<std::string> alerts;
};

std::string tokenOf(const FakeDesktopPortal::Call& call)
{
    const char* token = nullptr;
    g_variant_lookup(call.options.get(), "handle_token", "&s", &token);
    return token ? token : "";
}

// Runs what is ready after a round trip to the bus on each connection, so that what was sent
// on them before has been delivered and handled.
void settle(std::initializer_list<GDBusConnection*> buses)
{
    for (GDBusConnection* bus : buses) {
        auto answer = adoptGRef(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        EXPECT_TRUE(answer);
    }
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

class PortalFileDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        m_testBus = adoptGRef(g_test_dbus_new(G_TEST_DBUS_NONE));
        g_test_dbus_up(m_testBus.get());
        address = g_test_dbus_get_bus_address(m_testBus.get());
        bus = connectToTestBus(address);
        ASSERT_TRUE(bus);
    }
    void TearDown() override
    {
        panels.reset();
        portal.reset();
        bus = nullptr;
        g_test_dbus_down(m_testBus.get());
    }

    void startPortal(FakeDesktopPortal::Options options = FakeDesktopPortal::Options())
    {
        portal.reset();
        portal = std::make_unique<FakeDesktopPortal>(address, options);
    }
    void makePanels(std::chrono::milliseconds timeout = PortalFileChooser::callTimeout)
    {
        panels = std::make_unique<PortalFilePanels>(
            bus.get(), [] { return static_cast<GtkWindow*>(nullptr); }, gtk, timeout);
    }
    FilePanels::Completion toPage()
    {
        return [this](int result, std::string path) { answers.push_back({ result, std::move(path) }); };
    }
    void open() { panels->runOpenPanel(toPage()); }
    void save(const std::optional<std::string>& name) { panels->runSavePanel(name ? &*name : nullptr, toPage()); }

    // Until the portal has been asked for the nth dialog (counted from 1).
    [[nodiscard]] bool portalAsked(size_t count)
    {
        return runMainLoopUntil([&] { return portal->calls().size() >= count; }, 10000);
    }
    [[nodiscard]] bool pageAnswered(size_t count = 1)
    {
        return runMainLoopUntil([&] { return answers.size() >= count; }, 10000);
    }

    std::string address;
    GRefPtr<GDBusConnection> bus;
    RecordingPanels gtk;
    std::unique_ptr<FakeDesktopPortal> portal;
    std::unique_ptr<PortalFilePanels> panels;
    std::vector<PageAnswer> answers;
    CapturedLog log;

private:
    GRefPtr<GTestDBus> m_testBus;
};

TEST_F(PortalFileDialogs, ThePortalsAnswerReachesThePage)
{
    struct {
        const char* name;
        bool save;
        std::optional<std::string> defaultName;
        const char* response;
        int result;
        std::string path;
        const char* logged; // "" for nothing
    } cases[] = {
        { "chosen", false, std::nullopt, "(0, {'uris': <['file:///tmp/chosen%20file.txt']>})", FilePanels::OKResult,
            "/tmp/chosen file.txt", "" },
        { "cancelled", false, std::nullopt, "(1, @a{sv} {})", FilePanels::CancelResult, "", "" },
        { "closed otherwise", false, std::nullopt, "(2, @a{sv} {})", FilePanels::CancelResult, "", "" },
        { "a remote file", false, std::nullopt, "(0, {'uris': <['sftp://host/x.txt']>})", FilePanels::CancelResult, "",
            "not a local file: sftp://host/x.txt" },
        { "no file in a chosen answer", false, std::nullopt, "(0, @a{sv} {})", FilePanels::CancelResult, "",
            "0 files" },
        { "saved with the name offered", true, std::string("Chat – Grüße.txt"),
            "(0, {'uris': <['file:///home/u/Chat%20%E2%80%93%20Gr%C3%BC%C3%9Fe.txt']>})", FilePanels::OKResult,
            "/home/u/Chat – Grüße.txt", "" },
        { "saved without a name offered", true, std::nullopt, "(0, {'uris': <['file:///home/u/a.txt']>})",
            FilePanels::OKResult, "/home/u/a.txt", "" },
        { "save cancelled", true, std::string("a.txt"), "(1, @a{sv} {})", FilePanels::CancelResult, "", "" },
    };
    startPortal();
    const char* unique = g_dbus_connection_get_unique_name(bus.get());
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        makePanels();
        answers.clear();
        log.lines.clear();
        size_t index = portal->calls().size();
        if (c.save)
            save(c.defaultName);
        else
            open();
        ASSERT_TRUE(portalAsked(index + 1));
        const auto& call = portal->calls()[index];
        EXPECT_EQ(call.method, c.save ? "SaveFile" : "OpenFile");
        EXPECT_EQ(call.title, c.save ? "Save File" : "Open File");
        EXPECT_EQ(call.parentWindow, "") << "no host window: no parent";
        EXPECT_EQ(call.option("modal"), "true");
        EXPECT_EQ(call.option("multiple"), c.save ? "" : "false");
        EXPECT_EQ(call.option("directory"), c.save ? "" : "false");
        GUniquePtr<char> quotedName(
            c.defaultName ? g_variant_print(g_variant_new_string(c.defaultName->c_str()), FALSE) : g_strdup(""));
        EXPECT_EQ(call.option("current_name"), quotedName.get());
        EXPECT_NE(tokenOf(call), "");
        EXPECT_EQ(call.handle, DesktopPortal::requestPath(unique, tokenOf(call)))
            << "the request is where its token says";
        EXPECT_TRUE(answers.empty()) << "nothing before the user answers";

        portal->respond(index, c.response);
        ASSERT_TRUE(pageAnswered());
        settle({ bus.get() });
        ASSERT_EQ(answers.size(), 1u) << "one answer";
        EXPECT_EQ(answers[0].result, c.result);
        EXPECT_EQ(answers[0].path, c.path);
        if (*c.logged)
            EXPECT_EQ(log.count(c.logged), 1u) << testing::PrintToString(log.lines);
        else
            EXPECT_EQ(log.count("cancel answer"), 0u) << testing::PrintToString(log.lines);
        EXPECT_EQ(log.count("the desktop portal's chooser"), 1u) << "the log says which chooser";
        EXPECT_TRUE(gtk.shown.empty()) << "GTK's chooser is not asked";
    }
}

// An answer is listened for before the call goes out: the portal may send it before its reply,
// and a portal older than handle_token answers on a path of its own.
TEST_F(PortalFileDialogs, TheAnswerIsTakenBeforeTheReplyOrOnThePortalsOwnPath)
{
    struct {
        const char* name;
        FakeDesktopPortal::Calls calls;
    } cases[] = {
        { "the answer before the reply", FakeDesktopPortal::Calls::AnswerFirst },
        { "the portal's own path", FakeDesktopPortal::Calls::OwnPath },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        startPortal({ .calls = c.calls, .answer = "(0, {'uris': <['file:///tmp/first.txt']>})" });
        makePanels();
        open();
        ASSERT_TRUE(portalAsked(1));
        if (c.calls == FakeDesktopPortal::Calls::OwnPath) {
            // Answered once the reply naming the path has been read.
            settle({ portal->connection(), bus.get() });
            portal->respond(0, "(0, {'uris': <['file:///tmp/first.txt']>})");
        }
        ASSERT_TRUE(pageAnswered());
        EXPECT_EQ(answers[0].result, FilePanels::OKResult);
        EXPECT_EQ(answers[0].path, "/tmp/first.txt");
    }
}

// Anyone on the bus can send a Response to the request's path, even to the host alone: only the
// portal that took the dialog answers it.
TEST_F(PortalFileDialogs, AnAnswerFromAnyoneButThePortalIsIgnored)
{
    startPortal();
    makePanels();
    open();
    ASSERT_TRUE(portalAsked(1));
    settle({ portal->connection(), bus.get() });
    const auto& call = portal->calls()[0];
    auto impostor = connectToTestBus(address);
    GVariant* forged = g_variant_new_parsed("(@u 0, {'uris': <['file:///etc/shadow']>})");
    GRefPtr<GVariant> response(forged);
    for (const char* destination : { g_dbus_connection_get_unique_name(bus.get()), static_cast<const char*>(nullptr) })
        ASSERT_TRUE(g_dbus_connection_emit_signal(impostor.get(), destination, call.handle.c_str(),
            DesktopPortal::requestInterface, "Response", response.get(), nullptr));
    settle({ impostor.get(), bus.get() });
    EXPECT_TRUE(answers.empty()) << "taken from " << g_dbus_connection_get_unique_name(impostor.get());

    portal->respond(0, "(0, {'uris': <['file:///tmp/real.txt']>})");
    ASSERT_TRUE(pageAnswered());
    settle({ impostor.get(), bus.get() });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].path, "/tmp/real.txt");
}

// A portal that ends while its dialog is open answers the page with the cancel (nobody chose
// anything); its successor takes the next dialog.
TEST_F(PortalFileDialogs, APortalThatEndsMidDialogGivesTheCancelAnswerAndItsSuccessorTakesTheNext)
{
    startPortal();
    makePanels();
    open();
    ASSERT_TRUE(portalAsked(1));
    settle({ portal->connection(), bus.get() });
    portal->vanish();
    ASSERT_TRUE(pageAnswered());
    EXPECT_EQ(answers[0].result, FilePanels::CancelResult);
    EXPECT_EQ(answers[0].path, "");
    EXPECT_EQ(log.count("left while it was open"), 1u) << testing::PrintToString(log.lines);
    EXPECT_TRUE(gtk.shown.empty()) << "the user saw a dialog: no second one";

    startPortal();
    // Once the host has seen the new owner appear: until then there is no portal.
    settle({ portal->connection(), bus.get() });
    save(std::string("next.txt"));
    ASSERT_TRUE(portalAsked(1)) << "the new portal was not asked";
    EXPECT_EQ(portal->versionReads(), 1u) << "the new owner is asked what it offers";
    portal->respond(0, "(0, {'uris': <['file:///tmp/next.txt']>})");
    ASSERT_TRUE(pageAnswered(2));
    EXPECT_EQ(answers[1].result, FilePanels::OKResult);
    EXPECT_EQ(answers[1].path, "/tmp/next.txt");
    EXPECT_TRUE(gtk.shown.empty());
}

// Without a portal that offers a file chooser, GTK's chooser shows the dialog, and its answer
// reaches the page as it is.
TEST_F(PortalFileDialogs, WithoutAPortalsFileChooserTheDialogIsGtks)
{
    struct {
        const char* name;
        std::optional<FakeDesktopPortal::Options> portal;
    } cases[] = {
        { "nobody owns the portal's name", std::nullopt },
        { "the portal offers no file chooser", FakeDesktopPortal::Options { .fileChooser = false } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        portal.reset();
        if (c.portal)
            startPortal(*c.portal);
        gtk.shown.clear();
        answers.clear();
        log.lines.clear();
        makePanels();
        open();
        save(std::string("name.txt"));
        ASSERT_TRUE(runMainLoopUntil([&] { return gtk.shown.size() == 2; }));
        EXPECT_EQ(gtk.shown[0].kind, "open");
        EXPECT_EQ(gtk.shown[1].kind, "save");
        EXPECT_EQ(gtk.shown[1].name, "name.txt");
        EXPECT_EQ(log.count("GTK's chooser"), 2u) << testing::PrintToString(log.lines);
        if (portal) {
            EXPECT_TRUE(portal->calls().empty());
        }
        gtk.shown[1].completion(FilePanels::OKResult, "/tmp/name.txt");
        gtk.shown[0].completion(FilePanels::CancelResult, "");
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].result, FilePanels::OKResult);
        EXPECT_EQ(answers[0].path, "/tmp/name.txt");
        EXPECT_EQ(answers[1].result, FilePanels::CancelResult);
    }
}

// A portal that fails the call, with an error or by never answering it, has shown nothing:
// GTK's chooser shows that dialog instead, said once in the log. A portal that wakes up late
// finds the request closed, so no second dialog comes up.
TEST_F(PortalFileDialogs, ACallThePortalFailsGoesToGtksChooser)
{
    struct {
        const char* name;
        FakeDesktopPortal::Calls calls;
        const char* logged;
    } cases[] = {
        { "an error", FakeDesktopPortal::Calls::Refuse, "the fake portal refuses dialogs" },
        { "no answer in time", FakeDesktopPortal::Calls::Ignore, "Timeout" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        gtk.shown.clear();
        answers.clear();
        log.lines.clear();
        startPortal({ .calls = c.calls });
        makePanels(300ms);
        save(std::string("draft.txt"));
        ASSERT_TRUE(runMainLoopUntil([&] { return gtk.shown.size() == 1; }));
        EXPECT_EQ(gtk.shown[0].kind, "save");
        EXPECT_EQ(gtk.shown[0].name, "draft.txt");
        EXPECT_EQ(log.count("did not take it"), 1u) << testing::PrintToString(log.lines);
        EXPECT_EQ(log.count(c.logged), 1u) << testing::PrintToString(log.lines);
        ASSERT_EQ(portal->calls().size(), 1u);
        if (c.calls == FakeDesktopPortal::Calls::Ignore) {
            EXPECT_TRUE(runMainLoopUntil([&] { return portal->calls()[0].closed; })) << "the late request is closed";
        }
        EXPECT_TRUE(answers.empty()) << "the page waits for GTK's chooser";
        gtk.shown[0].completion(FilePanels::OKResult, "/tmp/draft.txt");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].path, "/tmp/draft.txt");
    }
}

// Nothing asks the portal before the first dialog, and what it offers is asked once.
TEST_F(PortalFileDialogs, ThePortalIsAskedWhatItOffersAtTheFirstDialogOnly)
{
    startPortal();
    makePanels();
    settle({ bus.get() });
    EXPECT_EQ(portal->versionReads(), 0u);
    for (size_t i = 1; i <= 3; ++i) {
        open();
        ASSERT_TRUE(portalAsked(i));
        portal->respond(i - 1, "(1, @a{sv} {})");
        ASSERT_TRUE(pageAnswered(i));
    }
    EXPECT_EQ(portal->versionReads(), 1u);
}

// A host that quits with a dialog open closes it on the portal and tells the page nothing.
TEST_F(PortalFileDialogs, QuittingClosesTheOpenDialogOnThePortalAndAnswersNothing)
{
    startPortal();
    makePanels();
    open();
    save(std::nullopt);
    ASSERT_TRUE(portalAsked(2));
    settle({ portal->connection(), bus.get() });
    panels.reset();
    EXPECT_TRUE(runMainLoopUntil([&] { return portal->calls()[0].closed && portal->calls()[1].closed; }));
    settle({ bus.get() });
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(gtk.shown.empty());
}

} // namespace
