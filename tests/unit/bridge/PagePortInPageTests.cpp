// The page port's typed invocations against today's command texts, in a real script engine: for
// every command and every state of the page (entry point there, throwing, missing, the namespace
// not defined yet, no exception handler), the page sees the same calls, the same receiver and
// arguments, and its exception handler the same exception, description and code.
#include "RecordingPageSink.h"
#include "bridge/PagePort.h"
#include "page/engine/PXJSUtil.h"
#include "util/ObjectFormat.h"
#include "util/ScriptLiteral.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// The page as the test sets it up; `got` records every call the page sees.
constexpr const char* s_recordingHandler
    = "util: { handleException: function (a, b, c, d, e, description, code) {"
      "  got.push(['handled', a, b, c, d, e && e.name, e && e.message, e && e.fromPage, description, code]); } }";

// The script is appended to `var got = [];` and evaluated with it as one program, so even an empty
// script leaves a page that has `got`. The name appears only in failure messages and traces.
struct PageSetUp {
    const char* name;
    std::string script;
};

// Where the entry points work, an entry holds the receiver check and `args.length` as well as the
// arguments, so an argument left out differs from one passed empty. The throwing page marks its
// error with `fromPage`, which the recording handler copies out; that tells the page's own error
// from one the engine raises for a missing or uncallable entry point. The proxies answer for any
// property name, so they need no list of commands.
const PageSetUp s_pages[] = {
    { "entry points there",
        std::string("var pd = { htmlApp: {}, ") + s_recordingHandler
            + " };"
              "for (const name of ['shutdown', 'acceptChat', 'declineTransfer', 'declineChat', 'gotoChat',"
              "                    'gotoVisitor', 'gotoStaff', 'ShowPreferences'])"
              "  pd.htmlApp[name] = function (...args) {"
              "    got.push([name, this === pd.htmlApp, args.length].concat(args)); };" },
    { "entry points throw",
        std::string(
            "var pd = { htmlApp: new Proxy({}, { get: (target, name) => function () {"
            "  const error = new RangeError('refused ' + String(name)); error.fromPage = true; throw error; } }), ")
            + s_recordingHandler + " };" },
    { "entry points missing", std::string("var pd = { htmlApp: {}, ") + s_recordingHandler + " };" },
    { "application not defined yet", std::string("var pd = { ") + s_recordingHandler + " };" },
    { "application null", std::string("var pd = { htmlApp: null, ") + s_recordingHandler + " };" },
    { "entry point not a function",
        std::string("var pd = { htmlApp: new Proxy({}, { get: () => 12 }), ") + s_recordingHandler + " };" },
    { "no handler", "var pd = { htmlApp: {} };" },
    { "no namespace", "" },
};

// Today's command: its template filled with the arguments' literals, run as script text.
struct Command {
    // Holds two `%@` places when `arguments` is 2, and is the finished text when it is 0.
    const char* templateText;
    // Given to the text run alone. The typed run uses the description the port sent, so a
    // difference between the two shows in the handler's entry.
    const char* description;
    int arguments;
    // Takes pointers because a null one stands for a missing argument; commands without arguments
    // ignore both.
    std::function<void(PagePort&, const std::string*, const std::string*)> send;
};

// The values become quoted literals before they are put in the template: `acc` and `42` in the
// gotoStaff template give `pd.htmlApp.gotoStaff("acc", "42");`.
std::string todaysText(const Command& command, const std::string& first, const std::string& second)
{
    if (command.arguments == 0)
        return command.templateText;
    return objectFormat(
        command.templateText, { stringToJavascriptStringLiteral(first), stringToJavascriptStringLiteral(second) });
}

// The templates are compared with the port's text character for character, so punctuation counts:
// shutdown has no closing semicolon, ShowPreferences has one.
const Command s_commands[] = {
    { "pd.htmlApp.shutdown()", "shutdown", 0, [](PagePort& p, auto, auto) { static_cast<void>(p.beginShutdown()); } },
    { "pd.htmlApp.acceptChat(%@, %@);", "accept chat from native", 2,
        [](PagePort& p, auto a, auto b) { p.acceptChat(a, b); } },
    { "pd.htmlApp.declineTransfer(%@, %@);", "decline transfer from native", 2,
        [](PagePort& p, auto a, auto b) { p.declineTransfer(a, b); } },
    { "pd.htmlApp.declineChat(%@, %@);", "decline chat from native", 2,
        [](PagePort& p, auto a, auto b) { p.declineChat(a, b); } },
    { "pd.htmlApp.gotoChat(%@, %@);", "goto chat from native", 2,
        [](PagePort& p, auto a, auto b) { p.gotoChat(a, b); } },
    { "pd.htmlApp.gotoVisitor(%@, %@);", "goto visitor from native", 2,
        [](PagePort& p, auto a, auto b) { p.gotoVisitor(a, b); } },
    { "pd.htmlApp.gotoStaff(%@, %@);", "goto staff from native", 2,
        [](PagePort& p, auto a, auto b) { p.gotoStaff(a, b); } },
    { "pd.htmlApp.ShowPreferences();", "Show preferences", 0, [](PagePort& p, auto, auto) { p.showPreferences(); } },
};

struct Outcome {
    // What the runner returned, compared between the two ways of running; it is not a verdict on
    // its own, as many of the pages are meant to fail.
    bool ranWithoutThrowing;
    std::string seen;
};

// Builds a new script context for the run, so that calls recorded by one run cannot appear in
// another's `got`. The order matters: set up the page, check that this worked, run the command,
// then read what was recorded.
Outcome inFreshPage(const PageSetUp& page, const std::function<bool(JSCContext*)>& run)
{
    auto context = adoptGRef(jsc_context_new());
    auto setUp = adoptGRef(jsc_context_evaluate(context.get(), ("var got = [];" + page.script).c_str(), -1));
    // A broken set-up script would fail both runs alike and let the comparison pass without
    // testing anything. It is an EXPECT because gtest's fatal assertions need a function that
    // returns void.
    EXPECT_EQ(jsc_context_get_exception(context.get()), nullptr) << page.name;
    bool ran = run(context.get());
    // Serialising the whole array keeps the order and the types of the entries, so the number 12
    // and the string "12" stay different.
    auto seen = adoptGRef(jsc_context_evaluate(context.get(), "JSON.stringify(got)", -1));
    return { ran, PXJSUtil::stringWithJSValue(seen.get()).value_or("(none)") };
}

TEST(PagePortInPage, EveryCommandMakesTheCallsTodaysTextMakes)
{
    // Both kinds of quote and a backslash, which would end or alter a literal if they were not
    // escaped.
    const std::string account = "O'Brien \"the\" \\ admin";
    // A line feed, characters of two, three and four bytes in UTF-8, and U+2028, which older
    // JavaScript treats as a line end inside a string literal.
    const std::string chat = "line one\nline two \u00e9\u4e2d \U0001F600 \u2028 end";
    const std::pair<const std::string*, const std::string*> argumentSets[]
        = { { &account, &chat }, { &account, nullptr } };
    // Eight pages, eight commands and two argument sets make 128 comparisons, with two fresh
    // contexts apiece.
    for (auto& page : s_pages) {
        for (auto& command : s_commands) {
            for (auto [first, second] : argumentSets) {
                // The text form has no notion of a missing argument, so null is written as the
                // empty literal `""`, which the port's text must match.
                std::string text = todaysText(command, first ? *first : "", second ? *second : "");
                SCOPED_TRACE(std::string(page.name) + ": " + text);

                auto today = inFreshPage(page,
                    [&](JSCContext* context) { return PXJSUtil::runJavascript(text, context, command.description); });

                RecordingPageSink sink;
                PagePort port;
                port.attach(&sink);
                command.send(port, first, second);
                // Fatal, because the lines below index the first action.
                ASSERT_EQ(sink.actions.size(), 1u);
                ASSERT_EQ(sink.actions[0].kind, ActionKind::InvokePageFunction);
                auto& invocation = sink.actions[0].invocation;
                EXPECT_EQ(invocation.text(), text);
                auto typed = inFreshPage(page, [&](JSCContext* context) {
                    return PXJSUtil::invokePageFunction(
                        invocation.function, invocation.arguments, invocation.text(), context, invocation.description);
                });

                EXPECT_EQ(typed.seen, today.seen);
                EXPECT_EQ(typed.ranWithoutThrowing, today.ranWithoutThrowing);
            }
        }
    }
}

// Runs what the port sent in a page made by `setUp`; each entry of the page's `got` afterwards.
std::vector<std::string> runSentInPage(const std::string& setUp, const std::function<void(PagePort&)>& command)
{
    RecordingPageSink sink;
    PagePort port;
    port.attach(&sink);
    command(port);
    // Not fatal, since this function returns a value; with nothing sent the loop below does
    // nothing and the result shows what the set-up alone recorded.
    EXPECT_EQ(sink.actions.size(), 1u);
    auto context = adoptGRef(jsc_context_new());
    auto made = adoptGRef(jsc_context_evaluate(context.get(), ("var got = [];" + setUp).c_str(), -1));
    for (auto& action : sink.actions) {
        auto& invocation = action.invocation;
        PXJSUtil::invokePageFunction(
            invocation.function, invocation.arguments, invocation.text(), context.get(), invocation.description);
    }
    std::vector<std::string> got;
    auto length = adoptGRef(jsc_context_evaluate(context.get(), "got.length", -1));
    // Entries are read one at a time as strings rather than as JSON, so a test can compare them
    // with its C++ strings without JSON's quotes and escapes. A boolean entry reads as "true" or
    // "false".
    for (int32_t i = 0; i < jsc_value_to_int32(length.get()); ++i) {
        auto entry = adoptGRef(jsc_context_evaluate(context.get(), ("got[" + std::to_string(i) + "]").c_str(), -1));
        got.push_back(PXJSUtil::stringWithJSValue(entry.get()).value_or("(none)"));
    }
    return got;
}

TEST(PagePortInPage, ArgumentsArriveUnchangedAndAMissingOneIsEmpty)
{
    // `got.push(a, b)` makes two entries of one call. There is no exception handler here, so a
    // call that failed would show as missing entries.
    const std::string page = "var pd = { htmlApp: { acceptChat: function (a, b) { got.push(a, b); },"
                             "  gotoChat: function (a, b) { got.push(a, b); } } };";
    const std::string account = "O'Brien \"the\" \\ admin";
    // The space after `\x0b` ends the hex escape; without it the `e` of `end` would be taken as
    // another hex digit.
    const std::string chat = "line one\nline two \u00e9\u4e2d \U0001F600 \x0b end";
    using Texts = std::vector<std::string>;
    EXPECT_EQ(
        runSentInPage(page, [&](PagePort& port) { port.acceptChat(&account, &chat); }), (Texts { account, chat }));
    EXPECT_EQ(runSentInPage(page, [&](PagePort& port) { port.gotoChat(&account, nullptr); }), (Texts { account, "" }));
}

TEST(PagePortInPage, AMissingEntryPointGoesToTheExceptionHandler)
{
    // `String(a)` makes the sum a concatenation: four nulls give "nullnullnullnull", whereas
    // adding them as they are would give 0, and an undefined one would show by name.
    const std::string page
        = "var pd = { htmlApp: {}, util: { handleException: function (a, b, c, d, e, description,"
          "  code) { got.push(description, code, String(a) + b + c + d, e instanceof TypeError); } } };";
    const std::string account = "acc";
    const std::string staff = "42";
    // The handler's code argument is the invocation's text, though the call itself was made from
    // the function name and the arguments.
    EXPECT_EQ(runSentInPage(page, [&](PagePort& port) { port.gotoStaff(&account, &staff); }),
        (std::vector<std::string> {
            "goto staff from native", "pd.htmlApp.gotoStaff(\"acc\", \"42\");", "nullnullnullnull", "true" }));
}

} // namespace
