// The page's scope rows as the bridge calls them, with the page's debug mode.
#include "app/DiagnosticScriptMethods.h"

#include "CapturedLog.h"
#include "bridge/PagePort.h"
#include "log/LogTesting.h"
#include "script/MethodDispatcher.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Argument = MethodCall::Argument;

// Each test gets a log file in its own temporary folder and a dispatcher with the diagnostic rows
// bound to m_page. The rows are reached by name through the dispatcher, so the binding is tested
// along with the methods behind it.
class DiagnosticMethodsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char folderTemplate[] = "/tmp/px-diagnostics-XXXXXX";
        ASSERT_TRUE(mkdtemp(folderTemplate));
        m_folder = folderTemplate;
        resetLogForTesting();
        Log::configure({ { "test" }, "", "", "test", m_folder + "/test.log" });
        Log::ensureInitialized();
        bindDiagnosticMethods(m_methods, m_page);
    }
    void TearDown() override
    {
        // The log is reset before the folder goes, because its file lies inside that folder.
        resetLogForTesting();
        std::filesystem::remove_all(m_folder);
    }

    // Looks the name up in the method table, dispatches the row with the moved arguments and
    // expects no script exception. An unknown name fails the expectation, but EXPECT does not stop
    // the test, so the call then goes on with row 0.
    Value call(const char* name, std::vector<Argument> arguments)
    {
        auto index = MethodTable::indexOf(name);
        EXPECT_TRUE(index) << name;
        MethodCall call(index.value_or(0), std::move(arguments));
        Value result = m_methods.dispatch(call);
        EXPECT_FALSE(call.scriptException()) << name << ": " << call.scriptException().value_or("");
        return result;
    }
    std::string open(Argument message, double level)
    {
        Value identifier = call("logOpenScope", { std::move(message), level });
        // The stand-by text has 12 characters, so a result that is no string fails a check on the
        // identifier's length instead of being read as one.
        return identifier.isString() ? identifier.asString() : "(not a text)";
    }
    void close(Argument identifier) { call("logCloseScope", { std::move(identifier) }); }

    std::string m_folder;
    PagePort m_page;
    MethodDispatcher m_methods;
};

TEST_F(DiagnosticMethodsTest, BindsTheTwoScopeRows)
{
    for (auto* name : { "logOpenScope", "logCloseScope" })
        EXPECT_TRUE(m_methods.isBound(*MethodTable::indexOf(name))) << name;
}

TEST_F(DiagnosticMethodsTest, OpensAndClosesByIdentifier)
{
    CapturedLog log;
    std::string id = open(std::string("Page load"), 4);
    EXPECT_EQ(id.size(), 36u);
    // This scope's identifier is dropped on purpose: only its opening line matters, whose two
    // leading spaces show that it is nested in "Page load".
    call("logOpenScope", { std::string("inner"), 6.0 });
    close(std::string(id));
    close(std::string(id));
    EXPECT_EQ(log.count("Page load {"), 1u);
    EXPECT_EQ(log.count("  inner {"), 1u);
    EXPECT_EQ(log.count("seconds) Page load"), 1u) << "closing twice writes once";
}

TEST_F(DiagnosticMethodsTest, TheLevelFollowsDebugMode)
{
    struct Case {
        bool debugMode;
        double level;
        bool opens;
    };
    // Level 4 opens with debug mode off, level 2 only with it on. Level 0 with it off and level 8
    // with it on do not open.
    const Case cases[] = {
        { false, 4, true },
        { false, 2, false },
        { true, 2, true },
        { false, 0, false },
        { true, 8, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "debug " << c.debugMode << ", level " << c.level);
        m_page.setIsDebugMode(c.debugMode);
        CapturedLog log;
        std::string id = open(std::string("scope"), c.level);
        // A refused scope answers "nope", and closing that writes nothing, hence 0 lines. A scope
        // that opens gives one line then and one at its close, hence 2.
        EXPECT_EQ(id != "nope", c.opens) << id;
        close(std::string(id));
        EXPECT_EQ(log.lines.size(), c.opens ? 2u : 0u);
    }
}

TEST_F(DiagnosticMethodsTest, APageExceptionIsDumpedAndTheCallReturnsUndefined)
{
    CapturedLog log;
    Value::Dictionary exceptionObject;
    exceptionObject.append("message", Value("chat list is null"));
    Value::Dictionary description;
    description.append("exceptionObject", Value(std::move(exceptionObject)));
    description.append("contextDescription", Value("refreshing the chat list"));
    // call() checks that nothing is thrown back into the page.
    EXPECT_TRUE(call("handleJavascriptException", { Value(std::move(description)) }).isUndefined());
    EXPECT_TRUE(log.contains("handleJavascriptException: {"));
    EXPECT_TRUE(log.contains("chat list is null"));
}

TEST_F(DiagnosticMethodsTest, MissingTextsAreHarmless)
{
    CapturedLog log;
    std::string id = open(MethodCall::MissingString {}, 4);
    // Neither this close nor the one for "nope" matches an open scope, so the count stays at the
    // single opening line until the real identifier is closed.
    close(MethodCall::MissingString {});
    close(std::string("nope"));
    EXPECT_EQ(log.lines.size(), 1u) << "an empty label opens; nothing closes it yet";
    close(std::string(id));
    EXPECT_EQ(log.lines.size(), 2u);
}

} // namespace
