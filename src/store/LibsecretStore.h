#pragma once

#include "store/SecretStore.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <gio/gio.h>

// The user's Secret Service through libsecret: items of a schema with the attributes "service"
// and "account" in the default collection. Calls are synchronous (they wait for the service).
//
// For a look-up or a store in a locked collection libsecret asks the service to unlock it, and the
// service's unlock prompt waits for the user. Without a prompt (or one dismissed), a missing item
// and an item in a locked collection look up alike, with nothing and no error; a search that
// includes locked items tells them apart (KeyringCode::ItemNotFound, KeyringCode::Locked). Without a service
// every call fails with libsecret's error; nothing is ever kept anywhere else.
//
// After a failure the connection to the service is dropped. When the connection itself failed
// (the daemon went away), a look-up or an addition is tried once more on a new connection: that
// reaches a daemon that was restarted (or that the bus starts on demand), and otherwise gives the
// bus's own account of why there is no service.
//
// The calls wait for the service, so the host makes them off its main thread. A quit cancels them
// (every later call fails at once with libsecret's error). A call that waits on an unlock prompt
// ends only when the service completes the prompt it was asked to dismiss; gnome-keyring does not
// while its prompter holds the prompt.
class LibsecretStore final : public SecretStore {
public:
    LibsecretStore();

    // From any thread.
    void cancelWaitingCalls();

    KeyringStatus add(std::string_view service, std::string_view account, std::string_view secret) override;
    Found find(std::string_view service, std::string_view account, bool withItem) override;
    KeyringStatus replaceSecret(Item&, std::string_view secret) override;

private:
    KeyringStatus addOnce(std::string_view service, std::string_view account, std::string_view secret);
    Found findOnce(std::string_view service, std::string_view account, bool withItem);
    KeyringStatus failure(GUniquePtr<GError>&);

    bool m_connectionFailed { false };
    GRefPtr<GCancellable> m_cancellable;
};
