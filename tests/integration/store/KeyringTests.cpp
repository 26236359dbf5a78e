// The page's password methods against a real gnome-keyring daemon on a private bus: storing,
// replacing, names, carrying over, and what the page is told when the item is missing, the
// collection is locked, there is no service, or the daemon goes away between calls.
#include "store/Keychain.h"

#include "CapturedLog.h"
#include "PrivateKeyring.h"
#include "store/KeyringScriptMethods.h"
#include "store/LibsecretStore.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <mutex>
#include <vector>

namespace {

using namespace AccountPasswords;

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

class KeyringTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyring.startDaemon());
        // A connection kept from an earlier case would point at the daemon that case ended.
        secret_service_disconnect();
    }
    void TearDown() override
    {
        keyring.stopDaemon();
        secret_service_disconnect();
    }

    PrivateKeyring& keyring { PrivateKeyring::forThisProcess() };
    LibsecretStore store;
    Keychain keychain { store };
};

TEST_F(KeyringTest, AStoredPasswordIsReadAndReplaced)
{
    EXPECT_EQ(setPassword(keychain, "first", "ann", "https://help.example"), std::nullopt);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://help.example"), "Sfirst");
    EXPECT_EQ(setPassword(keychain, "sécond ✓", "ann", "https://help.example"), std::nullopt);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://help.example"), "Ssécond ✓");
}

// Counts the calls that create, change or delete items, as they pass on the bus.
class ItemChangeWatch {
public:
    explicit ItemChangeWatch(PrivateKeyring& keyring)
        : m_keyring(keyring)
    {
        m_filter = g_dbus_connection_add_filter(keyring.connection(), filter, this, nullptr);
        for (const char* rule : s_rules)
            EXPECT_TRUE(busCall("AddMatch", rule)) << rule;
    }
    // The rules go first: a copied call arriving without the filter would be answered by this
    // connection, with an error, in the keyring's place.
    ~ItemChangeWatch()
    {
        for (const char* rule : s_rules)
            busCall("RemoveMatch", rule);
        g_dbus_connection_remove_filter(m_keyring.connection(), m_filter);
    }

    // The changes seen so far; a round trip first, so that every call made before is counted.
    int changes()
    {
        m_keyring.defaultCollection();
        return m_changes;
    }

private:
    static constexpr const char* s_rules[] = {
        "type='method_call',eavesdrop='true',interface='org.freedesktop.Secret.Item'",
        "type='method_call',eavesdrop='true',interface='org.freedesktop.Secret.Collection'",
    };

    bool busCall(const char* method, const char* rule)
    {
        return bool(adoptGRef(g_dbus_connection_call_sync(m_keyring.connection(), "org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus", method, g_variant_new("(s)", rule), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)));
    }

    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) noexcept
    {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        std::string member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
        if (member == "SetSecret" || member == "CreateItem" || member == "Delete")
            ++static_cast<ItemChangeWatch*>(self)->m_changes;
        // A call meant for the keyring: ours to count, not to answer.
        g_object_unref(message);
        return nullptr;
    }

    PrivateKeyring& m_keyring;
    guint m_filter { 0 };
    std::atomic<int> m_changes { 0 };
};

TEST_F(KeyringTest, TheSamePasswordTwiceLeavesTheItemUntouched)
{
    ASSERT_EQ(setPassword(keychain, "pw", "ann", "https://x"), std::nullopt);
    ItemChangeWatch watch(keyring);
    EXPECT_EQ(setPassword(keychain, "pw", "ann", "https://x"), std::nullopt);
    EXPECT_EQ(watch.changes(), 0);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://x"), "Spw");

    // The watch does see a change: a different password.
    EXPECT_EQ(setPassword(keychain, "other", "ann", "https://x"), std::nullopt);
    EXPECT_EQ(watch.changes(), 1);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://x"), "Sother");
}

TEST_F(KeyringTest, TheUrlIsMatchedWithoutCaseAndTheUserWithIt)
{
    ASSERT_EQ(setPassword(keychain, "pw", "ann", "HTTPS://Help.Example.COM"), std::nullopt);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://help.example.com"), "Spw");
    EXPECT_EQ(passwordForUser(keychain, "Ann", "https://help.example.com"),
        "E** Unable to retrieve your password in Keychain (service:'Plivox Desktop', "
        "account:'Ann@https://help.example.com'); return value -25300 / "
        "The specified item could not be found in the keyring.");
}

TEST_F(KeyringTest, EnsureUserPasswordCarriesOverToANewServerOnly)
{
    ASSERT_EQ(setPassword(keychain, "ann-pw", "ann", "https://a"), std::nullopt);
    // Another user on the same server gets nothing.
    EXPECT_EQ(ensureUserPassword(keychain, "", "bob", "https://a", "ann", "https://a"), std::nullopt);
    EXPECT_TRUE(startsWith(passwordForUser(keychain, "bob", "https://a"), "E**"));
    // The same user on a new server gets the old password; both keep it.
    EXPECT_EQ(ensureUserPassword(keychain, "", "ann", "https://b", "ann", "https://a"), std::nullopt);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://b"), "Sann-pw");
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://a"), "Sann-pw");
    // A password the new account has stays.
    ASSERT_EQ(setPassword(keychain, "own", "ann", "https://c"), std::nullopt);
    EXPECT_EQ(ensureUserPassword(keychain, "", "ann", "https://c", "ann", "https://a"), std::nullopt);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://c"), "Sown");
    // A given password is stored whatever the rest.
    EXPECT_EQ(ensureUserPassword(keychain, "given", "ann", "https://c", "zed", "https://z"), std::nullopt);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://c"), "Sgiven");
}

TEST_F(KeyringTest, ASecretThatIsNotUtf8IsAnsweredWithEAlone)
{
    static const SecretSchema schema = { "test", SECRET_SCHEMA_DONT_MATCH_NAME,
        { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING }, { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } } };
    SecretValue* value = secret_value_new("\xff\xfe\x00", 3, "application/octet-stream");
    ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "binary", value, nullptr, nullptr,
        "service", "Plivox Desktop", "account", "ann@https://x", nullptr));
    secret_value_unref(value);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://x"), "E");
}

TEST_F(KeyringTest, ALockedCollectionIsToldApartFromAMissingItem)
{
    ASSERT_EQ(setPassword(keychain, "pw", "ann", "https://x"), std::nullopt);
    ASSERT_TRUE(keyring.lockDefaultCollection());

    EXPECT_EQ(passwordForUser(keychain, "ann", "https://x"),
        "E** Unable to retrieve your password in Keychain (service:'Plivox Desktop', account:'ann@https://x'); "
        "return value -25350 / The keyring holding the item is locked.");
    EXPECT_EQ(setPassword(keychain, "new", "ann", "https://x"),
        "** Unable to access your password (no existing password data) in Keychain while trying to update it "
        "(service:'Plivox Desktop', account:'ann@https://x'); return value -25350 / "
        "The keyring holding the item is locked.");
    // A new item cannot go into a locked collection: libsecret's own code and text.
    auto refused = setPassword(keychain, "pw", "bob", "https://x");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(startsWith(*refused,
        "** Unable to store your password in Keychain (service:'Plivox Desktop', "
        "account:'bob@https://x'); return value "))
        << *refused;
    EXPECT_NE(refused->find("locked"), std::string::npos) << *refused;
}

TEST_F(KeyringTest, WithoutAServiceTheErrorIsClearAndNothingIsKeptElsewhere)
{
    keyring.stopDaemon();
    auto answer = passwordForUser(keychain, "ann", "https://x");
    EXPECT_TRUE(startsWith(answer, "E** Unable to retrieve your password in Keychain")) << answer;
    EXPECT_NE(answer.find("org.freedesktop.secrets"), std::string::npos) << answer;

    auto refused = setPassword(keychain, "pw", "ann", "https://x");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("org.freedesktop.secrets"), std::string::npos) << *refused;
    // No file keyring of libsecret's own took the password instead.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(g_get_user_data_dir()) / "keyrings"));
}

TEST_F(KeyringTest, TheDaemonGoingAwayBetweenCallsIsAnErrorAndItsReturnIsFoundAgain)
{
    ASSERT_EQ(setPassword(keychain, "pw", "ann", "https://x"), std::nullopt);
    ASSERT_EQ(passwordForUser(keychain, "ann", "https://x"), "Spw");

    keyring.stopDaemon();
    auto answer = passwordForUser(keychain, "ann", "https://x");
    EXPECT_TRUE(startsWith(answer, "E** Unable to retrieve your password in Keychain")) << answer;
    EXPECT_NE(answer.find("org.freedesktop.secrets"), std::string::npos) << answer;

    // A new daemon (with a new keyring): the next calls reach it without a restart of ours.
    ASSERT_TRUE(keyring.startDaemon());
    EXPECT_EQ(setPassword(keychain, "again", "ann", "https://x"), std::nullopt);
    EXPECT_EQ(passwordForUser(keychain, "ann", "https://x"), "Sagain");
}

// Everything GLib would print, collected (the writer can be set once per process).
std::mutex s_glibLock;
std::vector<std::string> s_glibLines;

GLogWriterOutput collectGLibLine(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) noexcept
{
    std::lock_guard lock(s_glibLock);
    for (gsize i = 0; i < count; ++i) {
        if (fields[i].length < 0)
            s_glibLines.emplace_back(static_cast<const char*>(fields[i].value));
        else
            s_glibLines.emplace_back(static_cast<const char*>(fields[i].value), fields[i].length);
    }
    return G_LOG_WRITER_HANDLED;
}

TEST_F(KeyringTest, NoPasswordEverReachesTheLog)
{
    static std::once_flag writer;
    std::call_once(writer, [] { g_log_set_writer_func(collectGLibLine, nullptr, nullptr); });
    CapturedLog log;
    const std::string secret = "Tr0ub4dor&3-never-logged";
    const std::string second = "correct-horse-never-logged";

    std::vector<std::string> answers;
    auto note = [&](std::optional<std::string> text) {
        if (text)
            answers.push_back(*text);
    };
    note(setPassword(keychain, secret, "ann", "https://a"));
    note(setPassword(keychain, secret, "ann", "https://a"));
    note(setPassword(keychain, second, "ann", "https://a"));
    note(ensureUserPassword(keychain, "", "ann", "https://b", "ann", "https://a"));
    ASSERT_TRUE(keyring.lockDefaultCollection());
    note(setPassword(keychain, secret, "ann", "https://a"));
    note(setPassword(keychain, secret, "cy", "https://a"));
    note(passwordForUser(keychain, "ann", "https://a"));
    keyring.stopDaemon();
    note(setPassword(keychain, secret, "ann", "https://a"));
    note(passwordForUser(keychain, "ann", "https://a"));

    EXPECT_GE(answers.size(), 5u) << "the failures were answered";
    std::lock_guard lock(s_glibLock);
    for (auto* lines : { &log.lines, &s_glibLines, &answers }) {
        for (auto& line : *lines) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
            EXPECT_EQ(line.find(second), std::string::npos) << line;
        }
    }
}

} // namespace
