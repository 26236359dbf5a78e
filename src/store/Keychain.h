#pragma once

#include <optional>
#include <string>
#include <string_view>

class SecretStore;
struct KeyringStatus;

// Generic passwords in the user's secret store, every failure turned into a text message that
// names the service, the account, the store's status code and its text. Nothing here logs:
// neither the passwords nor the messages.
class Keychain {
public:
    enum class ExistingItem { Keep, Replace };
    enum class Operation { Store, Retrieve };

    explicit Keychain(SecretStore&);

    // The error description is cleared at the start and set only on failure. Replacing an item
    // whose secret already equals the password leaves it untouched; a failed store leaves the
    // item as it was.
    void addGenericPassword(std::string_view password, std::string_view service, std::string_view account, ExistingItem,
        std::optional<std::string>& error);
    // None with the error description set when it cannot be read or is not there; none without
    // an error when the stored bytes are not UTF-8.
    std::optional<std::string> passwordForGenericService(
        std::string_view service, std::string_view account, std::optional<std::string>& error);

    // The description of a failed store (as addGenericPassword gives it) or a failed retrieval
    // (as passwordForGenericService gives it), for a call that ended without reaching the store.
    static std::string failureMessage(
        Operation, std::string_view service, std::string_view account, const KeyringStatus&);

    // "user@server": the user name as it is, the server URL in lower case.
    static std::string keychainAccountForUser(std::string_view user, std::string_view server);

private:
    SecretStore& m_store;
};
