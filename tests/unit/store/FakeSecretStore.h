/*
 * Keeps secrets in a map by service and account, in place of a real keyring. add, find and
 * replaceSecret each look at their own optional failure first and return it with the map
 * untouched. A test sets up items and failures, runs the code and then reads the map and counters.
 */
#pragma once

#include "store/SecretStore.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

// Items in memory, with the failures a test asks for.
class FakeSecretStore final : public SecretStore {
public:
    using Key = std::pair<std::string, std::string>;

    struct FakeItem final : Item {
        explicit FakeItem(Key key)
            : key(std::move(key))
        {
        }
        Key key;
    };

    KeyringStatus add(std::string_view service, std::string_view account, std::string_view secret) override
    {
        // Counts every attempt, failed ones included, while replacements counts successes alone.
        ++addCalls;
        if (addFailure)
            return *addFailure;
        Key key { std::string(service), std::string(account) };
        if (items.count(key))
            return KeyringStatus::failure(KeyringCode::DuplicateItem, "duplicate");
        items[key] = std::string(secret);
        return KeyringStatus::success();
    }

    Found find(std::string_view service, std::string_view account, bool withItem) override
    {
        Found found;
        if (findFailure) {
            found.status = *findFailure;
            return found;
        }
        Key key { std::string(service), std::string(account) };
        auto item = items.find(key);
        if (item == items.end()) {
            found.status = KeyringStatus::failure(KeyringCode::ItemNotFound, "not found");
            return found;
        }
        found.secret = item->second;
        // A secret can come back without its item, either because none was asked for or because
        // the test withholds it.
        if (withItem && !withholdItem)
            found.item = std::make_unique<FakeItem>(key);
        return found;
    }

    KeyringStatus replaceSecret(Item& item, std::string_view secret) override
    {
        if (replaceFailure)
            return *replaceFailure;
        ++replacements;
        // The cast relies on the item coming from this class's find, whose key names the entry to
        // overwrite.
        items[static_cast<FakeItem&>(item).key] = std::string(secret);
        return KeyringStatus::success();
    }

    std::map<Key, std::string> items;
    std::optional<KeyringStatus> addFailure;
    std::optional<KeyringStatus> findFailure;
    std::optional<KeyringStatus> replaceFailure;
    bool withholdItem { false };
    int addCalls { 0 };
    int replacements { 0 };
};
