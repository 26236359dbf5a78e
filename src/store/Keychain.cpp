/*
 * Stores and looks up passwords through a SecretStore and turns a failed status into one line of
 * text. Storing tries a plain add first and goes on to find, compare and replace only for a
 * duplicate. Both operations clear the caller's error before anything else and refuse names
 * holding NUL before the store is called. keychainAccountForUser builds the account name, which
 * must come out the same for storing and for looking up.
 */
#include "store/Keychain.h"

#include "store/SecretStore.h"
#include "util/GUniquePtr.h"

#include <glib.h>

namespace {

std::string describe(
    std::string_view what, std::string_view service, std::string_view account, const KeyringStatus& status)
{
    // For code 5 with text "t", a failure for service "s" and account "a" ends in "(service:'s',
    // account:'a'); return value 5 / t".
    std::string text = "** ";
    text += what;
    text += " (service:'";
    text += service;
    text += "', account:'";
    text += account;
    text += "'); return value ";
    text += std::to_string(status.code);
    text += " / ";
    text += status.text;
    return text;
}

constexpr std::string_view s_storeFailed = "Unable to store your password in Keychain";
constexpr std::string_view s_noExistingData
    = "Unable to access your password (no existing password data) in Keychain while trying to update it";
constexpr std::string_view s_noExistingItem
    = "Unable to access your password (no existing item) in Keychain while trying to update it";
constexpr std::string_view s_modifyFailed = "Unable to modify your password in Keychain";
constexpr std::string_view s_retrieveFailed = "Unable to retrieve your password in Keychain";

bool holdsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

} // namespace

Keychain::Keychain(SecretStore& store)
    : m_store(store)
{
}

void Keychain::addGenericPassword(std::string_view password, std::string_view service, std::string_view account,
    ExistingItem existing, std::optional<std::string>& error)
{
    error.reset();
    if (holdsNul(service) || holdsNul(account)) {
        error = describe(s_storeFailed, service, account,
            KeyringStatus::failure(KeyringCode::InvalidName, keyringTextForCode(KeyringCode::InvalidName)));
        return;
    }
    KeyringStatus added = m_store.add(service, account, password);
    if (added.ok)
        return;
    // With Keep, a duplicate is reported as a failed store, just like any other error.
    if (added.code != KeyringCode::DuplicateItem || existing != ExistingItem::Replace) {
        error = describe(s_storeFailed, service, account, added);
        return;
    }

    // The item and its secret go out of scope on every path below.
    SecretStore::Found found = m_store.find(service, account, true);
    // The secret is tested before the item, so when both are absent the message speaks of missing
    // password data.
    if (!found.secret) {
        KeyringStatus status = found.status;
        if (status.ok) // found, yet nothing to compare with: still a failure to say so
            status = KeyringStatus::failure(KeyringCode::ItemNotFound, keyringTextForCode(KeyringCode::ItemNotFound));
        error = describe(s_noExistingData, service, account, status);
        return;
    }
    if (!found.item) {
        // The look-up did yield a secret, so the message carries a success status beside its text.
        error = describe(s_noExistingItem, service, account, KeyringStatus::success());
        return;
    }
    // Bytes compare equal exactly when their UTF-8 texts do; bytes that are not UTF-8 never
    // equal a password.
    if (g_utf8_validate(found.secret->data(), static_cast<gssize>(found.secret->size()), nullptr)
        && *found.secret == password)
        return;
    KeyringStatus replaced = m_store.replaceSecret(*found.item, password);
    if (!replaced.ok)
        error = describe(s_modifyFailed, service, account, replaced);
}

std::optional<std::string> Keychain::passwordForGenericService(
    std::string_view service, std::string_view account, std::optional<std::string>& error)
{
    error.reset();
    if (holdsNul(service) || holdsNul(account)) {
        error = describe(s_retrieveFailed, service, account,
            KeyringStatus::failure(KeyringCode::InvalidName, keyringTextForCode(KeyringCode::InvalidName)));
        return std::nullopt;
    }
    SecretStore::Found found = m_store.find(service, account, false);
    if (found.status.ok && found.secret) {
        // No error is set, which sets this apart from a missing password: passwordForUser then
        // answers a bare "E".
        if (!g_utf8_validate(found.secret->data(), static_cast<gssize>(found.secret->size()), nullptr))
            return std::nullopt;
        return std::move(found.secret);
    }
    KeyringStatus status = found.status;
    // Success without a secret would read as a contradiction in the message, so it is turned into
    // "not found".
    if (status.ok)
        status = KeyringStatus::failure(KeyringCode::ItemNotFound, keyringTextForCode(KeyringCode::ItemNotFound));
    error = describe(s_retrieveFailed, service, account, status);
    return std::nullopt;
}

std::string Keychain::failureMessage(
    Operation operation, std::string_view service, std::string_view account, const KeyringStatus& status)
{
    return describe(operation == Operation::Store ? s_storeFailed : s_retrieveFailed, service, account, status);
}

std::string Keychain::keychainAccountForUser(std::string_view user, std::string_view server)
{
    // User "Bob" on server "MyHost" gives "Bob@myhost". Changing this form would leave passwords
    // stored under the old names unfound.
    std::string account(user);
    account += '@';
    // Lower case by Unicode's rules, whatever the locale. A NUL stays where it is (the store then
    // refuses the name) rather than cutting the text short.
    while (true) {
        // Split at NUL because g_utf8_validate fails on a NUL within the given length. "A", NUL,
        // "B" becomes "a", NUL, "b"; without a NUL, substr takes the whole text.
        size_t end = server.find('\0');
        std::string_view part = server.substr(0, end);
        // Text that is not UTF-8 cannot be lowered by GLib and is appended as it is.
        if (g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr)) {
            GUniquePtr<char> lowered(g_utf8_strdown(part.data(), static_cast<gssize>(part.size())));
            account += lowered.get();
        } else
            account += part;
        if (end == std::string_view::npos)
            return account;
        account += '\0';
        server.remove_prefix(end + 1);
    }
}
