// Every host row of a bound subsystem is answered, exactly once, through its subsystem's own
// binding; every other host row still tells the page that it is not available. The bindings are
// built from the services and the page port alone: no delegate, no application.
#include "app/ScriptMethodBindings.h"
#include "bridge/PagePort.h"
#include "desktop/IdleAndFileDialogs.h"
#include "net/FileUploadService.h"
#include "net/ScriptRequestService.h"
#include "notify/DesktopNotifications.h"
#include "notify/DesktopSounds.h"
#include "script/MethodDispatcher.h"
#include "script/ScriptRunner.h"
#include "store/KeyringAndAvatars.h"
#include "store/PreferencesStore.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class ScriptMethodBindingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char folderTemplate[] = "/tmp/px-bindings-XXXXXX";
        ASSERT_TRUE(mkdtemp(folderTemplate));
        m_folder = folderTemplate;
        m_preferences = std::make_unique<PreferencesStore>(m_folder + "/preferences.json");
        // Takes the preferences by dereferencing the pointer, so the line above has to run first.
        m_storage
            = std::make_unique<KeyringAndAvatars>([] { return std::string("com.test.bindings"); }, *m_preferences);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Works only after SetUp, since it dereferences the two stores created there. The values are
    // positional and must follow the field order of ScriptServices; m_pagePort fills two of them.
    ScriptServices services()
    {
        return { m_pagePort, [] {}, { [] { return nullptr; }, [](const std::string*) {} },
            { [] {}, [] { return std::string(); } }, *m_preferences, m_requests, m_uploads, m_notifications.presenter(),
            m_pagePort, m_sounds.service(), m_sounds.chooser(), *m_storage, m_desktop };
    }

    std::string m_folder;
    std::unique_ptr<PreferencesStore> m_preferences;
    ScriptRequestService m_requests;
    FileUploadService m_uploads;
    DesktopSounds m_sounds { PX_BINARY_DIR "/share/plivox-desktop/sounds" };
    // Built from the sound service, so m_sounds has to be declared above it: members are
    // initialized in the order of declaration.
    DesktopNotifications m_notifications { "plivox-desktop-tests", &m_sounds.service() };
    PagePort m_pagePort;
    // Declared after the preferences it was given, and therefore destroyed before them.
    std::unique_ptr<KeyringAndAvatars> m_storage;
    // Drops every script, because these tests look at which rows are bound and not at what a page
    // would receive. It stands above m_desktop, which is constructed with it.
    class : public ScriptRunner {
        void runScript(std::string, std::string) override { }
    } m_page;
    IdleAndFileDialogs m_desktop { m_page, [] { return nullptr; } };
};

// Asks the production list itself, so a subsystem added there is expected to have bound rows
// without a change to this test.
bool isLanded(Subsystem subsystem)
{
    auto bound = boundSubsystems();
    return std::find(bound.begin(), bound.end(), subsystem) != bound.end();
}

TEST_F(ScriptMethodBindingTest, EveryHostRowOfALandedSubsystemIsBoundAndNoOther)
{
    MethodDispatcher methods;
    bindAllScriptMethods(methods, services());
    size_t bound = 0;
    for (size_t i = 0; i < MethodTable::size; ++i) {
        auto& row = MethodTable::row(i);
        // Both conditions count: a row of a bound subsystem that is answered elsewhere must stay
        // unbound, and so must a host row of any other subsystem.
        bool expected = row.answeredBy == AnsweredBy::Host && isLanded(row.subsystem);
        EXPECT_EQ(methods.isBound(i), expected) << row.scriptName;
        // Adds one for a bound row and zero otherwise.
        bound += methods.isBound(i);
    }
    // With an empty subsystem list and no bindings every comparison above would be false against
    // false and pass; this check rules that out.
    EXPECT_GT(bound, 0u);
}

TEST_F(ScriptMethodBindingTest, BindingTheSameRowsAgainFailsLoudly)
{
    MethodDispatcher methods;
    bindAllScriptMethods(methods, services());
    // The second call gets a new set of services but the same dispatcher, so the error comes from
    // rows that are already taken.
    EXPECT_THROW(bindAllScriptMethods(methods, services()), std::logic_error);
}

// Uses another suite name than the fixture because GoogleTest does not allow TEST and TEST_F in
// one suite. The check names the subsystem directly, since the row test follows whatever the list
// contains.
TEST(ScriptMethodBindings, TheAgentIsNoLandedHostSubsystem)
{
    EXPECT_FALSE(isLanded(Subsystem::Agent));
}

} // namespace
