/*
 * Pins down the table of methods that page scripts can call: its 52 rows and their order,
 * parameter and result kinds, and which methods the agent answers. Some tests compare chosen rows
 * with literal values, others walk the whole table and check rules that hold for each row. Lookup
 * by name and access by index are checked against each other, because a row's index serves as its
 * identity. Adding, moving or removing a row therefore means changing the expected values here
 * too.
 */
#include "wire/MethodTable.h"

#include <algorithm>
#include <glib.h>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>

namespace {

TEST(MethodTable, HasTheFiftyTwoScriptNamesInTableOrder)
{
    auto rows = MethodTable::rows();
    // An ASSERT, because the spot checks below use indexes up to 51 and must not run on a shorter
    // table.
    ASSERT_EQ(rows.size(), 52u);
    std::set<std::string_view> names;
    for (auto& row : rows)
        names.insert(row.scriptName);
    EXPECT_EQ(names.size(), 52u) << "script names are not unique";

    // Spot checks across the table, by position.
    const std::pair<size_t, const char*> expected[] = {
        { 0, "setJavascriptInitialized" },
        { 3, "logMessage" },
        { 7, "isDebugMode" },
        { 13, "doXHRRequest" },
        { 14, "doFormUpload" },
        { 18, "getLocalizedString" },
        { 33, "removeNotificationsForAccountAndChat" },
        { 36, "formatSeconds" },
        { 44, "getUserSelectedFile" },
        { 49, "isFrontmostApplication" },
        { 51, "copyTextToClipboard" },
    };
    // Indexes start at 0 but the message counts from 1, so a mismatch at index 13 is reported as
    // row 14.
    for (auto& [index, name] : expected)
        EXPECT_EQ(rows[index].scriptName, name) << "row " << index + 1;
}

TEST(MethodTable, CommandsAreNotScriptVisible)
{
    // The lookup goes by script names alone: hostIsDebugMode finds nothing, while isDebugMode is
    // found at 7.
    for (const char* name :
        { "js_showPreferences", "js_beginShutdown", "js_acceptChatWithAccountName", "hostIsDebugMode" })
        EXPECT_FALSE(MethodTable::indexOf(name)) << name;
    EXPECT_EQ(MethodTable::indexOf("isDebugMode"), 7u);
}

TEST(MethodTable, RowsCarryTheirParameterKinds)
{
    using enum ParameterKind;
    struct Case {
        const char* name;
        std::vector<ParameterKind> kinds;
        ResultKind result;
    };
    const Case cases[] = {
        { "doFormUpload", { String, Number, Object, String, Function, Function }, ResultKind::None },
        { "doXHRRequest", { String, Object, Function, Function, String }, ResultKind::None },
        { "getLocalizedString", { String, StringArray, Number }, ResultKind::String },
        { "formatDateTime", { String, Number }, ResultKind::String },
        { "formatSeconds", { Number, Number }, ResultKind::String },
        { "getUserSelectedFile", { Function, Boolean }, ResultKind::None },
        { "ensureUserPassword", { String, String, String, String, String }, ResultKind::String },
        { "preferences", {}, ResultKind::Object },
        { "playSound", { String }, ResultKind::Number },
    };
    for (auto& test : cases) {
        auto index = MethodTable::indexOf(test.name);
        ASSERT_TRUE(index) << test.name;
        auto& row = MethodTable::row(*index);
        // Copied into a vector so that one comparison covers the number of parameters, their kinds
        // and their order.
        EXPECT_EQ(std::vector<ParameterKind>(row.parameters().begin(), row.parameters().end()), test.kinds)
            << test.name;
        EXPECT_EQ(row.result, test.result) << test.name;
    }
}

TEST(MethodTable, OnlyArgumentDrivenMethodsAreAnsweredInTheAgent)
{
    // Compared as a set, so row order plays no part, and both a missing name and an extra one make
    // the test fail.
    std::set<std::string_view> agent;
    for (auto& row : MethodTable::rows()) {
        if (row.answeredBy == AnsweredBy::Agent)
            agent.insert(row.scriptName);
    }
    EXPECT_EQ(agent,
        (std::set<std::string_view> {
            "getLocalizedString", "base64toString", "stringToBase64", "formatDateTime", "formatSeconds" }));
}

TEST(MethodTable, RowsAreWellFormed)
{
    std::set<std::string_view> names;
    for (auto& row : MethodTable::rows()) {
        std::string name(row.scriptName);
        EXPECT_TRUE(names.insert(row.scriptName).second) << name << " appears twice";
        // The agent defines a script function of this name on __pdNative.
        ASSERT_FALSE(name.empty());
        // The GLib checks ignore the locale. An ASCII letter followed by ASCII letters and digits
        // can be used as a JavaScript identifier.
        EXPECT_TRUE(g_ascii_isalpha(name[0])) << name;
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return g_ascii_isalnum(c); })) << name;
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test. The underscore already fails the check above; this one adds the reason.
        EXPECT_NE(name.rfind("js_", 0), 0u) << name << ": commands into the page are not script-visible";
        EXPECT_FALSE(row.nativeName.empty()) << name;
        EXPECT_LE(row.parameterCount, MethodTable::maxParameters) << name;
        // Compares two yes-or-no answers, so it fails in both directions: a row answered in the
        // agent under another subsystem, and a row of the agent's subsystem answered elsewhere.
        EXPECT_EQ(row.answeredBy == AnsweredBy::Agent, row.subsystem == Subsystem::Agent) << name;
        // Rows answered in the agent answer at once: they can take no page function to call later.
        if (row.answeredBy == AnsweredBy::Agent) {
            auto kinds = row.parameters();
            EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ParameterKind::Function), 0) << name;
        }
    }
    // Ties the constant to the rows walked above; a repeated name would make the set smaller.
    EXPECT_EQ(names.size(), MethodTable::size);
}

TEST(MethodTable, IndexOfFindsEveryRowAtItsPlace)
{
    // indexOf gives an optional, and an empty one is unequal to any index, so a name that is not
    // found fails here without being dereferenced.
    for (size_t i = 0; i < MethodTable::size; ++i)
        EXPECT_EQ(MethodTable::indexOf(MethodTable::row(i).scriptName), i);
    EXPECT_FALSE(MethodTable::indexOf(""));
    // Valid indexes end at size - 1, so size is the first one that has to throw.
    EXPECT_THROW(MethodTable::row(MethodTable::size), std::out_of_range);
}

TEST(MethodTable, NotAvailableMessageNamesTheMethod)
{
    EXPECT_EQ(MethodTable::notAvailableMessage("playSound"), "__pdNative.playSound is not available in this version");
}

} // namespace
