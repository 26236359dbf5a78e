#include "store/KeyringScriptMethods.h"

#include "script/MethodDispatcher.h"
#include "store/Keychain.h"
#include "store/KeyringStatus.h"
#include "store/KeyringWorker.h"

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

// The keyring may wait on the user (an unlock prompt) or on a service that does not answer: the
// call is answered when it is done, or with `whenAbandoned` should a quit give it up. The job owns
// copies of its arguments.
Value answerFromKeyring(MethodCall& call, KeyringWorker* worker, KeyringWorker::Job job, Value whenAbandoned)
{
    if (!worker)
        return job();
    worker->run(std::move(job), std::move(whenAbandoned), call.answerLater());
    return {};
}

// What a call given up at quit answers: the failure its store or retrieval would have reported
// had the keyring call been cancelled.
std::string cancelledMessage(Keychain::Operation operation, std::string_view user, std::string_view server)
{
    return Keychain::failureMessage(operation, AccountPasswords::service,
        Keychain::keychainAccountForUser(user, server), KeyringStatus::cancelled());
}

} // namespace

void bindKeyringMethods(MethodDispatcher& methods, Keychain& keychain, KeyringWorker* worker)
{
    methods.bind("passwordForAccount", [&keychain, worker](MethodCall& call) {
        std::string user = call.stringOrEmpty(0);
        std::string server = call.stringOrEmpty(1);
        Value whenAbandoned("E" + cancelledMessage(Keychain::Operation::Retrieve, user, server));
        return answerFromKeyring(
            call, worker,
            [&keychain, user, server] { return Value(AccountPasswords::passwordForUser(keychain, user, server)); },
            std::move(whenAbandoned));
    });
    methods.bind("setPasswordForAccount", [&keychain, worker](MethodCall& call) {
        std::string password = call.stringOrEmpty(0);
        std::string user = call.stringOrEmpty(1);
        std::string server = call.stringOrEmpty(2);
        Value whenAbandoned(cancelledMessage(Keychain::Operation::Store, user, server));
        return answerFromKeyring(
            call, worker,
            [&keychain, password, user, server] {
                return optionalText(AccountPasswords::setPassword(keychain, password, user, server));
            },
            std::move(whenAbandoned));
    });
    methods.bind("ensureUserPassword", [&keychain, worker](MethodCall& call) {
        std::string password = call.stringOrEmpty(0);
        std::string newUser = call.stringOrEmpty(1);
        std::string newURL = call.stringOrEmpty(2);
        std::string oldUser = call.stringOrEmpty(3);
        std::string oldURL = call.stringOrEmpty(4);
        // Without a password it only carries one over, and answers no error when it cannot.
        Value whenAbandoned
            = password.empty() ? Value() : Value(cancelledMessage(Keychain::Operation::Store, newUser, newURL));
        return answerFromKeyring(
            call, worker,
            [&keychain, password, newUser, newURL, oldUser, oldURL] {
                return optionalText(
                    AccountPasswords::ensureUserPassword(keychain, password, newUser, newURL, oldUser, oldURL));
            },
            std::move(whenAbandoned));
    });
}
