#include "store/KeyringScriptMethods.h"

#include "script/MethodDispatcher.h"
#include "store/Keychain.h"

namespace AccountPasswords {

std::string passwordForUser(Keychain& keychain, std::string_view user, std::string_view server)
{
    std::optional<std::string> error;
    auto password = keychain.passwordForGenericService(service, Keychain::keychainAccountForUser(user, server), error);
    if (error)
        return "E" + *error;
    if (password)
        return "S" + *password;
    return "E";
}

std::optional<std::string> setPassword(
    Keychain& keychain, std::string_view password, std::string_view user, std::string_view server)
{
    std::optional<std::string> error;
    keychain.addGenericPassword(
        password, service, Keychain::keychainAccountForUser(user, server), Keychain::ExistingItem::Replace, error);
    return error;
}

std::optional<std::string> ensureUserPassword(Keychain& keychain, std::string_view password, std::string_view newUser,
    std::string_view newURL, std::string_view oldUser, std::string_view oldURL)
{
    if (!password.empty())
        return setPassword(keychain, password, newUser, newURL);
    if (newURL == oldURL && newUser != oldUser)
        return std::nullopt;

    // A failed read counts as no password; its message is dropped.
    std::optional<std::string> ignored;
    auto oldPassword
        = keychain.passwordForGenericService(service, Keychain::keychainAccountForUser(oldUser, oldURL), ignored);
    auto newPassword
        = keychain.passwordForGenericService(service, Keychain::keychainAccountForUser(newUser, newURL), ignored);
    if ((!newPassword || newPassword->empty()) && oldPassword && !oldPassword->empty())
        return setPassword(keychain, *oldPassword, newUser, newURL);
    return std::nullopt;
}

} // namespace AccountPasswords

namespace {

Value optionalText(std::optional<std::string> text)
{
    return text ? Value(std::move(*text)) : Value();
}

} // namespace

void bindKeyringMethods(MethodDispatcher& methods, Keychain& keychain)
{
    methods.bind("passwordForAccount", [&keychain](MethodCall& call) {
        return Value(AccountPasswords::passwordForUser(keychain, call.stringOrEmpty(0), call.stringOrEmpty(1)));
    });
    methods.bind("setPasswordForAccount", [&keychain](MethodCall& call) {
        return optionalText(AccountPasswords::setPassword(
            keychain, call.stringOrEmpty(0), call.stringOrEmpty(1), call.stringOrEmpty(2)));
    });
    methods.bind("ensureUserPassword", [&keychain](MethodCall& call) {
        return optionalText(AccountPasswords::ensureUserPassword(keychain, call.stringOrEmpty(0), call.stringOrEmpty(1),
            call.stringOrEmpty(2), call.stringOrEmpty(3), call.stringOrEmpty(4)));
    });
}
