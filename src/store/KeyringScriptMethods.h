#pragma once

#include <optional>
#include <string>
#include <string_view>

class Keychain;
class KeyringWorker;
class MethodDispatcher;

// The page's passwords: one item per account in service "Plivox Desktop", the account named by
// Keychain::keychainAccountForUser. A missing argument counts as empty text.
namespace AccountPasswords {

inline constexpr std::string_view service = "Plivox Desktop";

// "S" and the password, or "E" and the error description ("E" alone for a secret that is not UTF-8).
std::string passwordForUser(Keychain&, std::string_view user, std::string_view server);
// The error description, none on success.
std::optional<std::string> setPassword(
    Keychain&, std::string_view password, std::string_view user, std::string_view server);
// Stores a given password for the new account; without one, carries the old account's password
// over to a new account that has none, unless only the user changed on the same server (a password
// never passes from one user to another). The old item stays. The error of a store it made, or none.
std::optional<std::string> ensureUserPassword(Keychain&, std::string_view password, std::string_view newUser,
    std::string_view newURL, std::string_view oldUser, std::string_view oldURL);

} // namespace AccountPasswords

// "passwordForAccount", "setPasswordForAccount", "ensureUserPassword". With a worker the keychain
// is used on its thread and each call is answered when the keyring answers; without one, at once.
void bindKeyringMethods(MethodDispatcher&, Keychain&, KeyringWorker* = nullptr);
