// The page port's rows answer from the port's state, with no delegate behind them.
#include "bridge/PagePort.h"
#include "bridge/PageStateScriptMethods.h"
#include "script/MethodDispatcher.h"

#include <gtest/gtest.h>

namespace {

// Looks the row up by name and dispatches it without arguments, as the tests here need nothing
// more. A script exception fails the test.
Value call(MethodDispatcher& methods, const char* name)
{
    auto index = MethodTable::indexOf(name);
    EXPECT_TRUE(index) << name;
    // An unknown name has already failed the check above; falling back to row 0 avoids reading an
    // empty optional, so the test can go on to report.
    MethodCall call(index.value_or(0), {});
    Value result = methods.dispatch(call);
    EXPECT_FALSE(call.scriptException()) << name << ": " << call.scriptException().value_or("");
    return result;
}

TEST(PageStateScriptMethods, TheLoggingSwitchesAreOnOnlyInDebugMode)
{
    struct Case {
        bool debugMode;
        int64_t verbose;
        int64_t sensitive;
        bool expectVerbose;
        bool expectSensitive;
    };
    // A switch counts as on only when its value is exactly 1 and debug mode is on: the last row,
    // with 2 for both, expects false.
    const Case cases[] = {
        { false, 1, 0, false, false },
        { false, 1, 1, false, false },
        { true, 1, 0, true, false },
        { true, 0, 1, false, true },
        { true, 1, 1, true, true },
        { true, 2, 2, false, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "debug " << c.debugMode << " verbose " << c.verbose << " sensitive " << c.sensitive);
        PagePort page;
        MethodDispatcher methods;
        // Bound before the state is set, so the rows must read the port when called and not keep
        // values from binding time.
        bindPageStateMethods(methods, page, nullptr);
        page.setIsDebugMode(c.debugMode);
        page.setLogVerboseData(c.verbose);
        page.setLogSensitiveData(c.sensitive);
        EXPECT_EQ(call(methods, "isDebugMode"), Value(c.debugMode));
        EXPECT_EQ(call(methods, "hostVerboseLogging"), Value(c.expectVerbose));
        EXPECT_EQ(call(methods, "hostSensitiveLogging"), Value(c.expectSensitive));
    }
}

TEST(PageStateScriptMethods, ThePageDeclaringItselfReadyIsRecordedBeforeTheHostHears)
{
    PagePort page;
    MethodDispatcher methods;
    std::vector<bool> readyWhenTold;
    // Samples the port's state at the moment the host is told; were the host told first, this
    // would record false.
    bindPageStateMethods(methods, page, [&] { readyWhenTold.push_back(page.jsInitialized()); });
    EXPECT_FALSE(page.jsInitialized());
    call(methods, "setJavascriptInitialized");
    EXPECT_TRUE(page.jsInitialized());
    // One element also shows that the host was told exactly once.
    EXPECT_EQ(readyWhenTold, std::vector<bool> { true });
}

} // namespace
