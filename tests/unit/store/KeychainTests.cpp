// The password rules of the page's three keyring methods, against a secret store in memory.
#include "store/Keychain.h"

#include "FakeSecretStore.h"
#include "JobGate.h"
#include "script/MethodDispatcher.h"
#include "store/KeyringScriptMethods.h"
#include "store/KeyringWorker.h"

#include <gtest/gtest.h>

namespace {

using namespace AccountPasswords;

// A std::string, because the fake store's keys are pairs of std::string.
const std::string s_service(AccountPasswords::service);

// The keychain is built on the store, so the store has to stay declared before it.
class KeychainTest : public testing::Test {
protected:
    FakeSecretStore store;
    Keychain keychain { store };
};

TEST(KeychainAccount, TheUserKeepsItsCaseAndTheServerIsLowered)
{
    // The whole server text is lowered, path and non-ASCII letters included: /Desk becomes /desk
    // and ÄÖÜ becomes äöü. The user is left alone, and the @ is there even when both parts are
    // empty.
    struct Case {
        const char* user;
        std::string server;
        std::string account;
    } cases[] = {
        { "ann", "HTTPS://Help.Example.COM/Desk", "ann@https://help.example.com/desk" },
        { "Ann", "https://help.example.com/", "Ann@https://help.example.com/" },
        { "", "", "@" },
        { "Zoë", "HTTPS://ÄÖÜ.example", "Zoë@https://äöü.example" },
        // A NUL stays in place, so the store refuses the name instead of using a shorter one.
        { "ann", std::string("HTTP://A\0B", 10), std::string("ann@http://a\0b", 14) },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.account);
        EXPECT_EQ(Keychain::keychainAccountForUser(c.user, c.server), c.account);
    }
}

TEST_F(KeychainTest, NothingStoredAnswersTheRetrieveMessageWithNotFound)
{
    // The answer is a single text whose first letter tells the outcome: E and then the message on
    // failure, S and then the password on success. The message itself begins with the two
    // asterisks.
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://x"),
        "E** Unable to retrieve your password in Keychain (service:'Plivox Desktop', account:'ann@https://x'); "
        "return value -25300 / not found");
}

TEST_F(KeychainTest, AUrlInCapitalsFindsTheSamePasswordButAnotherUserCaseDoesNot)
{
    EXPECT_FALSE(setPassword(keychain, "s3cret", "ann", "HTTPS://Help.Example.com"));
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://help.example.com"), "Ss3cret");
    EXPECT_EQ(passwordForUser(keychain, "Ann", "https://help.example.com").substr(0, 3), "E**");
    // Any other difference in the URL is another item.
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://help.example.com/").substr(0, 3), "E**");
}

TEST_F(KeychainTest, TheSamePasswordTwiceLeavesTheItemUntouched)
{
    EXPECT_FALSE(setPassword(keychain, "pw", "ann", "https://x"));
    // The second call finds the item there with an equal secret and leaves it alone; a different
    // password then counts as one replacement.
    EXPECT_FALSE(setPassword(keychain, "pw", "ann", "https://x"));
    EXPECT_EQ(store.replacements, 0);
    EXPECT_FALSE(setPassword(keychain, "other", "ann", "https://x"));
    EXPECT_EQ(store.replacements, 1);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://x"), "Sother");
}

TEST_F(KeychainTest, AStoredSecretThatIsNotUtf8AnswersEAlone)
{
    // Neither byte can occur in UTF-8, so the secret cannot be handed to the page as text. The
    // answer is E with no message, unlike a failed read.
    store.items[{ s_service, "ann@https://x" }] = "\xff\xfe";
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://x"), "E");
    // And it is replaced, never taken for equal.
    EXPECT_FALSE(setPassword(keychain, "\xff\xfe", "ann", "https://x"));
    EXPECT_EQ(store.replacements, 1);
}

TEST_F(KeychainTest, EachFailureGivesItsMessageAndLeavesTheItemAsItWas)
{
    // The cases follow an update step by step: add, look-up, item, change. With "old" in place the
    // fake refuses the add as a duplicate, and that is what leads on to the later steps. Any other
    // failure of the add, such as code 2 in the first case, ends the call at once.
    struct Case {
        const char* name;
        void (*arrange)(FakeSecretStore&);
        std::string message;
    } cases[] = {
        { "add fails",
            [](FakeSecretStore& s) {
                s.addFailure = KeyringStatus::failure(2, "Cannot create an item in a locked collection");
            },
            "** Unable to store your password in Keychain (service:'Plivox Desktop', account:'ann@https://x'); "
            "return value 2 / Cannot create an item in a locked collection" },
        { "look-up for the update fails",
            [](FakeSecretStore& s) { s.findFailure = KeyringStatus::failure(KeyringCode::Locked, "locked"); },
            "** Unable to access your password (no existing password data) in Keychain while trying to update it "
            "(service:'Plivox Desktop', account:'ann@https://x'); return value -25350 / locked" },
        { "data but no item", [](FakeSecretStore& s) { s.withholdItem = true; },
            "** Unable to access your password (no existing item) in Keychain while trying to update it "
            "(service:'Plivox Desktop', account:'ann@https://x'); return value 0 / No error." },
        { "changing the secret fails",
            [](FakeSecretStore& s) { s.replaceFailure = KeyringStatus::failure(4, "The service went away"); },
            "** Unable to modify your password in Keychain (service:'Plivox Desktop', account:'ann@https://x'); "
            "return value 4 / The service went away" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSecretStore fresh;
        fresh.items[{ s_service, "ann@https://x" }] = "old";
        Keychain chain(fresh);
        // Set after the Keychain was built, which works because the Keychain uses this store
        // itself and not a copy.
        c.arrange(fresh);
        // The result is an optional, and an empty one is unequal to every string, so a call that
        // wrongly succeeds fails here too.
        EXPECT_EQ(setPassword(chain, "new", "ann", "https://x"), c.message);
        EXPECT_EQ(fresh.items[std::make_pair(s_service, std::string("ann@https://x"))], "old");
    }
}

TEST_F(KeychainTest, AddingWithoutReplacingRefusesAnExistingItem)
{
    store.items[{ "svc", "acct" }] = "old";
    std::optional<std::string> error = "stale";
    // With Keep a duplicate is the final answer: the call reports -25299 and does not go on to
    // replace the secret.
    keychain.addGenericPassword("new", "svc", "acct", Keychain::ExistingItem::Keep, error);
    EXPECT_EQ(error,
        "** Unable to store your password in Keychain (service:'svc', account:'acct'); "
        "return value -25299 / duplicate");
    EXPECT_EQ((store.items[{ "svc", "acct" }]), "old");
    // The error still holds the duplicate message from the call before, so finding it empty
    // afterwards shows that a successful call resets it.
    keychain.addGenericPassword("x", "svc", "other", Keychain::ExistingItem::Keep, error);
    EXPECT_FALSE(error) << "cleared at the start";
}

TEST_F(KeychainTest, ANameHoldingNulNeverReachesTheStore)
{
    std::string server("https://x\0y", 11);
    EXPECT_NE(setPassword(keychain, "pw", "ann", server)->find("return value -25351"), std::string::npos);
    // Had the look-up reached the store, the fake would have answered -25300 for an unknown item,
    // so -25351 shows that the name was refused earlier.
    EXPECT_NE(passwordForUser(keychain, "ann", server).find("return value -25351"), std::string::npos);
    EXPECT_EQ(store.addCalls, 0);
    EXPECT_TRUE(store.items.empty());
}

TEST_F(KeychainTest, EnsureUserPasswordCarriesOverOnlyAsTheRulesSay)
{
    struct Case {
        const char* name;
        const char* password;
        const char* newUser;
        const char* newURL;
        const char* oldUser;
        const char* oldURL;
        const char* existingNew; // the new account's password before, nullptr for none
        const char* expectNew; // after, nullptr for none
    } cases[] = {
        { "a given password is stored whatever the rest", "given", "bob", "https://b", "ann", "https://b", "older",
            "given" },
        { "same server, another user: nothing", "", "bob", "https://a", "ann", "https://a", nullptr, nullptr },
        { "the server's case counts as a change", "", "bob", "HTTPS://A", "ann", "https://a", nullptr, "ann-pw" },
        { "changed server: copied to an account without one", "", "ann", "https://b", "ann", "https://a", nullptr,
            "ann-pw" },
        { "changed server: an empty password counts as none", "", "ann", "https://b", "ann", "https://a", "",
            "ann-pw" },
        { "changed server: an existing password stays", "", "ann", "https://b", "ann", "https://a", "mine", "mine" },
        { "same account: nothing to do", "", "ann", "https://a", "ann", "https://a", nullptr, "ann-pw" },
        { "old account has none: nothing", "", "bob", "https://b", "zed", "https://z", nullptr, nullptr },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSecretStore fresh;
        Keychain chain(fresh);
        fresh.items[{ s_service, "ann@https://a" }] = "ann-pw";
        std::string newAccount = Keychain::keychainAccountForUser(c.newUser, c.newURL);
        // nullptr leaves the new account without an item, while "" gives it an item with an empty
        // password. Both are expected to be filled by the carry-over.
        if (c.existingNew)
            fresh.items[{ s_service, newAccount }] = c.existingNew;
        EXPECT_FALSE(ensureUserPassword(chain, c.password, c.newUser, c.newURL, c.oldUser, c.oldURL));
        auto item = fresh.items.find({ s_service, newAccount });
        if (c.expectNew) {
            // Stops here when the item is missing, because the next line dereferences the
            // iterator.
            ASSERT_NE(item, fresh.items.end());
            EXPECT_EQ(item->second, c.expectNew);
        } else
            EXPECT_EQ(item, fresh.items.end());
        // operator[] would create an empty entry if the item had been removed, and the comparison
        // would then fail as it should.
        EXPECT_EQ((fresh.items[{ s_service, "ann@https://a" }]), "ann-pw") << "the old item is never removed";
    }
}

TEST_F(KeychainTest, EnsureUserPasswordAnswersTheErrorOfTheStoreItMade)
{
    store.items[{ s_service, "ann@https://a" }] = "ann-pw";
    // Reads still work, the store fails: the carry-over reports it.
    store.addFailure = KeyringStatus::failure(9, "no room");
    auto error = ensureUserPassword(keychain, "", "ann", "https://b", "ann", "https://a");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("account:'ann@https://b'); return value 9 / no room"), std::string::npos);
    // A failed read is no password: nothing to carry, nothing said.
    store.addFailure.reset();
    store.findFailure = KeyringStatus::failure(2, "gone");
    EXPECT_FALSE(ensureUserPassword(keychain, "", "ann", "https://c", "ann", "https://a"));
    // The one add is the failed attempt of the first call; the second call ended before trying to
    // store anything.
    EXPECT_EQ(store.addCalls, 1);
}

TEST_F(KeychainTest, TheRowsAnswerThePageWithTextOrNoValue)
{
    MethodDispatcher methods;
    // Bound without a worker, the rows return their answer from dispatch itself. With a worker, as
    // in the quit test below, dispatch returns undefined and the answer arrives through
    // lateAnswer().
    bindKeyringMethods(methods, keychain);
    auto dispatch = [&](const char* name, std::vector<MethodCall::Argument> arguments) {
        MethodCall call(*MethodTable::indexOf(name), std::move(arguments));
        Value result = methods.dispatch(call);
        EXPECT_FALSE(call.scriptException()) << name;
        return result;
    };
    using S = std::string;
    EXPECT_TRUE(dispatch("setPasswordForAccount", { S("pw"), S("ann"), S("https://X") }).isUndefined());
    EXPECT_EQ(dispatch("passwordForAccount", { S("ann"), S("https://x") }), Value("Spw"));
    // A missing argument counts as empty text.
    EXPECT_TRUE(dispatch(
        "ensureUserPassword", { MethodCall::MissingString(), S("ann"), S("https://y"), S("ann"), S("https://x") })
                    .isUndefined());
    EXPECT_EQ(dispatch("passwordForAccount", { S("ann"), S("https://y") }), Value("Spw"));
    Value failed = dispatch("passwordForAccount", { MethodCall::MissingString(), S("https://x") });
    ASSERT_TRUE(failed.isString());
    EXPECT_EQ(failed.asString().rfind("E** Unable to retrieve", 0), 0u);
    EXPECT_NE(failed.asString().find("account:'@https://x'"), std::string::npos);
}

} // namespace

namespace {

// A quit gives up the rows' calls while the keyring holds another: each answers the failure it
// would have reported had its keyring call been cancelled, and none reaches the store.
TEST_F(KeychainTest, RowsGivenUpAtQuitAnswerTheirCancelledFailure)
{
    using S = std::string;
    const S cancelled = "; return value 19 / Operation was cancelled";
    struct Case {
        const char* method;
        std::vector<MethodCall::Argument> arguments;
        Value answer;
    } cases[] = {
        { "passwordForAccount", { S("ann"), S("https://X") },
            Value("E** Unable to retrieve your password in Keychain (service:'Plivox Desktop', "
                  "account:'ann@https://x')"
                + cancelled) },
        { "setPasswordForAccount", { S("pw"), S("ann"), S("https://X") },
            Value("** Unable to store your password in Keychain (service:'Plivox Desktop', account:'ann@https://x')"
                + cancelled) },
        // With a password it stores it for the new account.
        { "ensureUserPassword", { S("pw"), S("bob"), S("https://Y"), S("ann"), S("https://x") },
            Value("** Unable to store your password in Keychain (service:'Plivox Desktop', account:'bob@https://y')"
                + cancelled) },
        // Without one it only carries a password over, which never reports a failure.
        { "ensureUserPassword", { MethodCall::MissingString(), S("bob"), S("https://y"), S("ann"), S("https://x") },
            Value() },
    };

    auto gate = std::make_shared<JobGate>();
    KeyringWorker worker;
    MethodDispatcher methods;
    bindKeyringMethods(methods, keychain, &worker);
    // With this item in place, a call that did reach the store would show: the read would answer
    // "Sold" and the carry-over would add a second item.
    store.items[{ s_service, "ann@https://x" }] = "old";
    // Occupies the worker with a job that waits at the gate, so the rows dispatched below have to
    // queue behind it.
    worker.run(
        [gate] {
            gate->enterAndWait();
            return Value();
        },
        Value(), std::make_shared<LateAnswer>());
    // The job must have started before anything else is queued; otherwise it could itself still be
    // waiting when the waiting calls are given up.
    ASSERT_TRUE(gate->waitUntilEntered());

    // The optional tells a call that got no answer from one answered with undefined, which is what
    // the last case expects.
    std::vector<std::optional<Value>> answers(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        MethodCall call(*MethodTable::indexOf(cases[i].method), cases[i].arguments);
        EXPECT_TRUE(methods.dispatch(call).isUndefined());
        ASSERT_TRUE(call.lateAnswer()) << cases[i].method << " is not answered later";
        // The index is captured by value, because i has moved on by the time the answers arrive.
        call.lateAnswer()->setReceiver(
            [&answers, i](Value result, std::optional<std::string>) { answers[i] = std::move(result); });
    }
    // The calls must be given up before the gate opens. In the opposite order the worker could
    // finish its job and start running them against the store.
    worker.abandonWaitingCalls();
    gate->open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": " + cases[i].method);
        // Nothing waits for the answers here, so they must all have been delivered by the time the
        // calls were given up.
        ASSERT_TRUE(answers[i]);
        EXPECT_EQ(*answers[i], cases[i].answer);
    }
    EXPECT_EQ(store.addCalls, 0);
    // The one item is the one put there above: neither bob's password nor a carried-over one was
    // added.
    EXPECT_EQ(store.items.size(), 1u);
}

} // namespace
