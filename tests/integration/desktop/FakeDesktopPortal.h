#pragma once

#include "util/GRefPtr.h"

#include <gio/gio.h>
#include <string>
#include <vector>

// A connection of its own to the test's bus at this address; throws when there is none.
GRefPtr<GDBusConnection> connectToTestBus(const std::string& address);

// A stand-in for the desktop portal in the test's own process, on a connection of its own to
// the test's bus: it owns org.freedesktop.portal.Desktop, records the dialogs it is asked for,
// and the test answers them. Its handlers run while the test runs the main loop.
class FakeDesktopPortal {
public:
    enum class Calls {
        Take, // answered with the request's path; the test answers the dialog
        Refuse, // answered with an error
        Ignore, // never answered, as by a frozen portal (the request is made all the same)
        AnswerFirst, // the dialog's answer (Options::answer) goes out before the call's answer
        OwnPath, // answered with a path of the portal's own, not the one handle_token asks for
    };
    struct Options {
        bool fileChooser { true };
        Calls calls { Calls::Take };
        const char* answer { "(1, @a{sv} {})" };
    };
    struct Call {
        std::string method;
        std::string sender;
        std::string parentWindow;
        std::string title;
        GRefPtr<GVariant> options;
        std::string handle;
        bool closed { false };

        // The option's value in its text form; "" when the call has none.
        std::string option(const char* name) const;
    };

    explicit FakeDesktopPortal(const std::string& busAddress);
    FakeDesktopPortal(const std::string& busAddress, Options);
    ~FakeDesktopPortal();
    FakeDesktopPortal(const FakeDesktopPortal&) = delete;
    FakeDesktopPortal& operator=(const FakeDesktopPortal&) = delete;

    const std::vector<Call>& calls() const { return m_calls; }
    unsigned versionReads() const { return m_versionReads; }
    const std::string& uniqueName() const { return m_uniqueName; }
    GDBusConnection* connection() const { return m_bus.get(); }

    // The call's Response (a (ua{sv}) in GVariant text), sent to its caller as the portal does.
    void respond(size_t call, const char* response);
    // Closes its connection: the name loses its owner, as when the portal ends.
    void vanish();

private:
    static void methodCalled(GDBusConnection*, const char* sender, const char* path, const char* interface,
        const char* method, GVariant* parameters, GDBusMethodInvocation*, gpointer self);
    static GVariant* propertyRead(
        GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer self);
    void fileDialogAsked(const char* sender, const char* method, GVariant* parameters, GDBusMethodInvocation*);
    void registerRequest(const std::string& path);

    Options m_options;
    GRefPtr<GDBusConnection> m_bus;
    std::string m_uniqueName;
    std::vector<Call> m_calls;
    std::vector<GRefPtr<GDBusMethodInvocation>> m_unanswered;
    unsigned m_versionReads { 0 };
    unsigned m_ownPaths { 0 };
};
