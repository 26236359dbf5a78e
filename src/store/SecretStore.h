#pragma once

#include "store/KeyringStatus.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The user's secret store, reduced to what the keychain needs: items named by a service and an
// account, each holding one secret. The Secret Service adapter is LibsecretStore; tests use fakes.
class SecretStore {
public:
    // A found item, to change its secret.
    class Item {
    public:
        virtual ~Item() = default;
    };

    struct Found {
        KeyringStatus status;
        std::optional<std::string> secret; // the stored bytes, as they are
        std::unique_ptr<Item> item; // only when asked for
    };

    virtual ~SecretStore() = default;

    // Adds an item; when one with that service and account is there already, refuses with
    // KeyringCode::DuplicateItem and leaves it as it was.
    virtual KeyringStatus add(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // An item missing answers KeyringCode::ItemNotFound, one that cannot be read because its
    // collection is locked KeyringCode::Locked.
    virtual Found find(std::string_view service, std::string_view account, bool withItem) = 0;
    // Changes the secret only; the item's attributes stay.
    virtual KeyringStatus replaceSecret(Item&, std::string_view secret) = 0;
};
