/*
 * Feeds encoded frames to a HostConnection over a fake transport and checks what reaches the
 * dispatcher and the delegate and what is sent back. A connection first needs a hello with the
 * right token and a well-formed claim; a call is then put to the delegate, dispatched to its
 * handler and answered by a reply that also carries the actions raised during the call. Actions
 * raised outside a call leave in one-way frames: commands at once, callback answers and releases
 * when the main loop runs or something else is sent first. Dispatcher, delegate and log outlast a
 * replaced connection, so tests that reconnect reset what they count.
 */
#include "BridgeTestSupport.h"

#include "bridge/ConnectionScriptCallback.h"
#include "script/MethodDispatcher.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A claim is 32 lower-case hexadecimal digits; a shorter or an upper-case one is refused with the
// hello that brings it.
constexpr const char* s_claim = "00112233445566778899aabbccddeeff";

class RecordingDelegate final : public HostConnection::Delegate {
public:
    void connectionAuthenticated(HostConnection&) override { ++authenticated; }
    HostConnection::Admission admit(HostConnection&) override
    {
        ++admissions;
        return admission;
    }
    void connectionClosed(HostConnection&) override { ++closed; }
    void nativeFailureInPage(const std::string& name, const std::string& reason) override
    {
        failures.push_back(name + ": " + reason);
    }
    void scriptFailedInPage(HostConnection&, const std::string& description) override
    {
        failedScripts.push_back(description);
    }
    int authenticated { 0 };
    int admissions { 0 };
    // Set by a test before it feeds a call: Answer lets the call through to its handler, Hold
    // leaves it waiting until resume().
    HostConnection::Admission admission { HostConnection::Admission::Answer };
    int closed { 0 };
    std::vector<std::string> failures;
    std::vector<std::string> failedScripts;
};

class HostConnectionTest : public testing::Test {
public:
    // Tests also call this themselves to get a new connection halfway through. It replaces just
    // sent and connection: handler bindings, delegate counts, log lines and m_sequence carry over.
    void SetUp() override
    {
        sent = std::make_shared<SentFrames>();
        connection = std::make_shared<HostConnection>(
            dispatcher, "secret-token", std::make_unique<FakeTransport>(sent), &delegate);
    }

    // Passes raw bytes on as one read, so a test can send several frames joined together, or a
    // bare header with no body.
    void feed(const std::string& frame)
    {
        connection->receive(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }
    void feed(MessageKind kind, GVariant* floating)
    {
        GRefPtr<GVariant> payload(floating);
        feed(WireProtocol::encode(kind, payload.get()));
    }
    void hello() { feed(MessageKind::Hello, WireProtocol::hello("secret-token", s_claim).leakRef()); }
    void call(const char* method, GVariant* floatingArguments, uint32_t sequence = 0)
    {
        feed(callFrame(method, floatingArguments, sequence));
    }
    // A sequence of 0 means the number after the last one used, while an explicit number also
    // becomes the base for later calls: after a call with 5, the next default one carries 6. The
    // method must name a row of MethodTable, since the row's index is what travels in the frame.
    std::string callFrame(const char* method, GVariant* floatingArguments, uint32_t sequence = 0)
    {
        GRefPtr<GVariant> arguments(floatingArguments);
        auto payload = WireProtocol::call(
            sequence ? sequence : ++m_sequence, static_cast<uint16_t>(*MethodTable::indexOf(method)), arguments.get());
        if (sequence)
            m_sequence = sequence;
        return WireProtocol::encode(MessageKind::Call, payload.get());
    }
    DecodedReply lastReply()
    {
        EXPECT_FALSE(sent->frames.empty());
        // With nothing sent, an empty reply stands in, so the test fails on its expectations
        // instead of reading the back of an empty vector.
        return sent->frames.empty() ? DecodedReply {} : decodeReply(sent->frames.back());
    }

    CapturedLog log;
    // Dispatcher and delegate are declared before the connection that is built on them. Members
    // are destroyed in reverse order, so both still exist when the fixture lets go of the
    // connection.
    MethodDispatcher dispatcher;
    RecordingDelegate delegate;
    std::shared_ptr<SentFrames> sent;
    std::shared_ptr<HostConnection> connection;
    uint32_t m_sequence { 0 };
};

TEST_F(HostConnectionTest, TokenMustComeFirst)
{
    feed(MessageKind::Hello, WireProtocol::hello("wrong-token", s_claim).leakRef());
    EXPECT_FALSE(connection->isOpen());
    EXPECT_TRUE(sent->closed);
    EXPECT_EQ(delegate.authenticated, 0);
    EXPECT_TRUE(log.contains("wrong token"));

    // The refused connection stays closed, so the second half needs a new one. The log still holds
    // the earlier line, which is why the next check looks for different words.
    SetUp();
    // The call itself is well formed; it is refused because no hello came before it.
    call("isDebugMode", g_variant_new("()"), 1);
    EXPECT_FALSE(connection->isOpen());
    EXPECT_TRUE(log.contains("first message is not hello"));
}

TEST_F(HostConnectionTest, StringArgumentsKeepTheirNULs)
{
    std::vector<std::string> seen;
    dispatcher.bind("passwordForAccount", [&](MethodCall& call) -> Value {
        seen.push_back(call.stringOrEmpty(0));
        seen.push_back(call.stringOrEmpty(1));
        return {};
    });
    hello();
    // The length is spelled out because a string built from the bare literal would end at the
    // first NUL and hold just "a".
    const std::string withNUL("a\0b", 3);
    const std::string onlyNULs(2, '\0');
    // A GVariant string cannot contain a NUL, so text arguments do not travel as a plain s but as
    // mas, an optional array of strings. The @ in the format takes the value that stringArgument
    // has already built.
    call("passwordForAccount",
        g_variant_new("(@mas@mas)", WireProtocol::stringArgument(withNUL), WireProtocol::stringArgument(onlyNULs)));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], withNUL);
    EXPECT_EQ(seen[1], onlyNULs);
    EXPECT_TRUE(connection->isOpen());
}

TEST_F(HostConnectionTest, HandlerGetsTypedArgumentsAndItsResultIsTheReply)
{
    std::vector<std::string> seen;
    dispatcher.bind("doFormUpload", [&](MethodCall& call) {
        seen.push_back(call.stringOrEmpty(0));
        seen.push_back(std::to_string(call.integer(1)));
        seen.push_back(call.value(2).description());
        seen.push_back(call.string(3) ? "string" : "missing");
        seen.push_back(call.hasCallback(4) ? "function" : "none");
        seen.push_back(call.hasCallback(5) ? "function" : "none");
        return Value("done");
    });
    hello();
    EXPECT_EQ(delegate.authenticated, 1);
    Value form(Value::Dictionary { { "a", 1 } });
    // The arguments are a string, a double, a boxed value, a missing string and two callback ids.
    // Id 1 stands for a function the page passed, id 0 for none.
    call("doFormUpload",
        g_variant_new("(@masdv@masuu)", WireProtocol::stringArgument("https://h/u"), 1048576.9,
            variantFromValue(form).get(), WireProtocol::stringArgument(std::nullopt), 1, 0));
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], "https://h/u");
    // The fraction is cut off, not rounded: 1048576.9 reads as 1048576.
    EXPECT_EQ(seen[1], "1048576");
    EXPECT_EQ(seen[2], form.description());
    EXPECT_EQ(seen[3], "missing");
    EXPECT_EQ(seen[4], "function");
    EXPECT_EQ(seen[5], "none");
    auto reply = lastReply();
    // The hello uses up no sequence number, so the first call is 1.
    EXPECT_EQ(reply.sequence, 1u);
    EXPECT_EQ(reply.result, Value("done"));
    EXPECT_EQ(delegate.admissions, 1);
    EXPECT_EQ(connection->claim(), s_claim);
    // The handler kept no callback: its release rides in the reply.
    ASSERT_EQ(reply.actions.size(), 1u);
    EXPECT_EQ(reply.actions[0].kind, ActionKind::ReleaseCallback);
    EXPECT_EQ(reply.actions[0].callbackId, 1u);
}

TEST_F(HostConnectionTest, UnboundRowAnswersWithAScriptExceptionNamingIt)
{
    hello();
    // The row exists in the table but has no handler. That costs the page an exception and leaves
    // the connection open, whereas an id outside the table closes it.
    call("playSound", g_variant_new("(@mas)", WireProtocol::stringArgument("ping")));
    auto reply = lastReply();
    EXPECT_TRUE(reply.result.isUndefined());
    ASSERT_EQ(reply.actions.size(), 1u);
    EXPECT_EQ(reply.actions[0].kind, ActionKind::RaiseScriptException);
    EXPECT_EQ(reply.actions[0].text, "__pdNative.playSound is not available in this version");
    EXPECT_TRUE(connection->isOpen());
}

TEST_F(HostConnectionTest, AnAnswerTooLargeForAFrameStillReplies)
{
    // The text alone is one byte above the frame limit, so no reply can hold it. The page still
    // has to get an answer to its call, and receives undefined together with an exception that
    // names the method.
    dispatcher.bind("preferences", [](MethodCall&) { return Value(std::string(WireProtocol::maxFrameSize + 1, 'x')); });
    hello();
    call("preferences", g_variant_new("()"));
    auto reply = lastReply();
    EXPECT_TRUE(reply.result.isUndefined());
    ASSERT_EQ(reply.actions.size(), 1u);
    EXPECT_EQ(reply.actions[0].text, "__pdNative.preferences: the answer is too large to deliver");
    EXPECT_TRUE(connection->isOpen());
}

TEST_F(HostConnectionTest, ExceptionsInAHandlerNeverEscape)
{
    dispatcher.bind("playSound", [](MethodCall&) -> Value { throw std::runtime_error("disk on fire"); });
    hello();
    call("playSound", g_variant_new("(@mas)", WireProtocol::stringArgument("ping")));
    auto reply = lastReply();
    // Not into the page either: the failure is logged and the call answers undefined.
    EXPECT_TRUE(reply.result.isUndefined());
    // The streamed text is evaluated just when the expectation fails, and then the list has an
    // entry, so an empty list is not indexed.
    EXPECT_TRUE(reply.actions.empty()) << reply.actions[0].text;
    EXPECT_TRUE(log.contains("__pdNative.playSound failed: disk on fire"));
    EXPECT_TRUE(connection->isOpen());
}

TEST_F(HostConnectionTest, BadMessagesCloseTheConnectionWithALogLine)
{
    struct Case {
        const char* what;
        std::function<void(HostConnectionTest&)> send;
        const char* logged;
    };
    // In the first row "(sd)" sends a bare string where mas is expected. Frame headers are four
    // bytes, least significant first: ff ff ff 7f is 2147483647, and 01 00 80 00 is 0x800001 or
    // 8388609, one above 8 MiB. The garbage frame is cut to 9 bytes, its header plus the five
    // bytes that the header announces, so it is complete and fails on its content, not on its
    // length.
    const Case cases[] = {
        { "wrong argument kinds", [](auto& t) { t.call("logMessage", g_variant_new("(sd)", "text", 4.0)); },
            "arguments of logMessage" },
        { "too few arguments",
            [](auto& t) { t.call("logMessage", g_variant_new("(@mas)", WireProtocol::stringArgument("text"))); },
            "arguments of logMessage" },
        { "unknown method id",
            [](auto& t) { t.feed(MessageKind::Call, WireProtocol::call(1, 52, g_variant_new("()")).leakRef()); },
            "unknown method id 52" },
        { "sequence going back",
            [](auto& t) {
                // The first 5 is accepted; the second is refused because a sequence number may not
                // repeat.
                t.call("isDebugMode", g_variant_new("()"), 5);
                t.call("isDebugMode", g_variant_new("()"), 5);
            },
            "does not follow" },
        { "reused callback id",
            [](auto& t) {
                // No handler is bound in this test, yet answering the first call uses up id 4, so
                // the second call cannot bring it again.
                t.call("getUserSelectedFile", g_variant_new("(ub)", 4, TRUE));
                t.call("getUserSelectedFile", g_variant_new("(ub)", 4, TRUE));
            },
            "callback id 4 is not new" },
        { "released callback id",
            [](auto& t) {
                // Id 3 was not sent before, but it lies below 8. Ids have to rise, so a lower one
                // counts as used.
                t.call("getUserSelectedFile", g_variant_new("(ub)", 8, TRUE));
                t.call("getUserSelectedFile", g_variant_new("(ub)", 3, TRUE));
            },
            "callback id 3 is not new" },
        { "host-only message", [](auto& t) { t.feed(MessageKind::OneWay, WireProtocol::oneWay({}).leakRef()); },
            "unexpected oneway" },
        { "second hello", [](auto& t) { t.hello(); }, "unexpected hello" },
        { "object that is no value",
            [](auto& t) { t.call("handleJavascriptException", g_variant_new("(v)", g_variant_new_int32(3))); },
            "is not a value" },
        { "oversized frame", [](auto& t) { t.feed(std::string("\xff\xff\xff\x7f", 4)); }, "out of range" },
        // A call may not be as large as an answer: its header alone is enough to refuse it.
        { "call above the call limit", [](auto& t) { t.feed(std::string("\x01\x00\x80\x00", 4)); },
            "frame length 8388609 out of range" },
        // The agent answers these rows itself; the host refuses them before reading arguments,
        // even ones it could not read.
        { "agent-answered row",
            [](auto& t) { t.call("stringToBase64", g_variant_new("(@mas)", WireProtocol::stringArgument("x"))); },
            "stringToBase64 is answered in the page agent" },
        { "agent-answered row with damaged arguments",
            [](auto& t) { t.call("getLocalizedString", g_variant_new("(i)", 5)); },
            "getLocalizedString is answered in the page agent" },
        { "repeated dictionary key",
            [](auto& t) {
                // The repeated key sits one level down, in the dictionary under "b", so nested
                // dictionaries have to be checked as well as the outer one.
                t.call("handleJavascriptException",
                    g_variant_new("(v)", g_variant_new_parsed("@a{sv} {'a': <1.0>, 'b': <{'c': <2.0>, 'c': <3.0>}>}")));
            },
            "argument 1 is not a value: a dictionary repeats the key \"c\"" },
        { "garbage frame", [](auto& t) { t.feed(std::string("\x05\0\0\0garbage", 9)); }, "malformed message" },
    };
    for (auto& test : cases) {
        // A refused connection cannot be used again, so each row gets its own. The log and the
        // closed count are shared by the rows and must be reset, or an earlier row's line or count
        // could decide this one.
        SetUp();
        log.lines.clear();
        hello();
        test.send(*this);
        EXPECT_FALSE(connection->isOpen()) << test.what;
        EXPECT_TRUE(sent->closed) << test.what;
        // Exactly one report: the delegate must not hear twice of the same closing.
        EXPECT_EQ(delegate.closed, 1) << test.what;
        EXPECT_TRUE(log.contains(test.logged)) << test.what;
        delegate.closed = 0;
    }
}

TEST_F(HostConnectionTest, CallbackDuringTheCallRidesInTheReplyBeforeItsRelease)
{
    ScriptCallbackRef kept;
    dispatcher.bind("getUserSelectedFile", [&](MethodCall& call) {
        auto callback = call.callback(0);
        // Invoked while the call is still open, so the answer is queued for the reply instead of
        // being sent in a frame of its own.
        callback->invokeAsyncWithArguments({ Value("early") }, "completion");
        // Keeping the reference beyond the handler holds back the release, which is why the reply
        // below carries one action and not two.
        kept = callback;
        return Value();
    });
    hello();
    call("getUserSelectedFile", g_variant_new("(ub)", 1, FALSE));
    auto reply = lastReply();
    ASSERT_EQ(reply.actions.size(), 1u);
    EXPECT_EQ(reply.actions[0].kind, ActionKind::InvokeCallback);
    EXPECT_EQ(reply.actions[0].arguments, (Value::Array { Value("early") }));
    EXPECT_EQ(reply.actions[0].description, "completion");

    // A later answer and the release go together, in order, once the main loop has run.
    size_t before = sent->frames.size();
    kept->invokeAsyncWithArguments({ Value(2) }, "completion");
    // Letting go of the last reference queues the release behind the answer queued one line above.
    kept = nullptr;
    // Runs the default main context without blocking until an iteration finds nothing to dispatch;
    // what was posted is sent from there.
    while (g_main_context_iteration(nullptr, FALSE)) { }
    ASSERT_EQ(sent->frames.size(), before + 1);
    auto later = decodeOneWay(sent->frames[before]);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].kind, ActionKind::InvokeCallback);
    EXPECT_EQ(later[0].callbackId, 1u);
    EXPECT_EQ(later[1].kind, ActionKind::ReleaseCallback);
}

TEST_F(HostConnectionTest, AnAnswerOutsideACallIsOneFrame)
{
    // A request's two functions: one is called with the answer, then both are let go.
    std::vector<ScriptCallbackRef> kept;
    dispatcher.bind("doXHRRequest", [&](MethodCall& call) {
        kept = { call.callback(2), call.callback(3) };
        return Value();
    });
    hello();
    // The second argument is a variant around an empty tuple. It just fills its place in the
    // signature, as the handler does not read it.
    call("doXHRRequest",
        g_variant_new("(@mas@vuu@mas)", WireProtocol::stringArgument("https://example.test/"),
            g_variant_new_variant(g_variant_new("()")), 1, 2, WireProtocol::stringArgument(std::nullopt)));
    ASSERT_EQ(kept.size(), 2u);
    size_t before = sent->frames.size();

    kept[0]->invokeAsyncWithArguments({ Value("answer") }, "success");
    // Drops both functions at once, so two releases follow the one answer: three actions that must
    // share a frame.
    kept.clear();
    EXPECT_EQ(sent->frames.size(), before) << "the answer waits for the rest of it";
    while (g_main_context_iteration(nullptr, FALSE)) { }
    ASSERT_EQ(sent->frames.size(), before + 1);
    auto actions = decodeOneWay(sent->frames[before]);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].kind, ActionKind::InvokeCallback);
    EXPECT_EQ(actions[0].callbackId, 1u);
    EXPECT_EQ(actions[1].kind, ActionKind::ReleaseCallback);
    EXPECT_EQ(actions[2].kind, ActionKind::ReleaseCallback);
}

TEST_F(HostConnectionTest, WhatWasPostedGoesBeforeALaterCommandOrReply)
{
    ScriptCallbackRef kept;
    dispatcher.bind("getUserSelectedFile", [&](MethodCall& call) {
        kept = call.callback(0);
        return Value();
    });
    dispatcher.bind("youCanExitNow", [&](MethodCall&) { return Value(); });
    hello();
    call("getUserSelectedFile", g_variant_new("(ub)", 1, FALSE));

    // A command delivered meanwhile takes the posted answer along, after it.
    size_t before = sent->frames.size();
    kept->invokeAsyncWithArguments({ Value(1) }, "completion");
    // Sending the command straight away would overtake the answer posted before it, so the queue
    // goes out first, in the same frame.
    EXPECT_TRUE(connection->deliver(Action::runScript("command()", "command")));
    ASSERT_EQ(sent->frames.size(), before + 1);
    auto together = decodeOneWay(sent->frames[before]);
    ASSERT_EQ(together.size(), 2u);
    EXPECT_EQ(together[0].kind, ActionKind::InvokeCallback);
    EXPECT_EQ(together[1].text, "command()");

    // A page call read meanwhile is answered after the posted release has gone.
    kept = nullptr;
    // Two frames come of this: the posted release on its own, then the reply. With the command's
    // frame above, that makes before + 3.
    call("youCanExitNow", g_variant_new("()"));
    ASSERT_EQ(sent->frames.size(), before + 3);
    auto release = decodeOneWay(sent->frames[before + 1]);
    ASSERT_EQ(release.size(), 1u);
    EXPECT_EQ(release[0].kind, ActionKind::ReleaseCallback);
    EXPECT_TRUE(decodeReply(sent->frames[before + 2]).actions.empty());
    // The main loop still gets its turn, and must find the queue empty instead of sending the same
    // actions again.
    while (g_main_context_iteration(nullptr, FALSE)) { }
    EXPECT_EQ(sent->frames.size(), before + 3) << "nothing was left to send";
}

TEST_F(HostConnectionTest, CallbacksOfAClosedConnectionAreDroppedQuietly)
{
    ScriptCallbackRef kept;
    dispatcher.bind("getUserSelectedFile", [&](MethodCall& call) {
        kept = call.callback(0);
        return Value();
    });
    hello();
    call("getUserSelectedFile", g_variant_new("(ub)", 1, FALSE));
    // The callback outlives the connection's closing. Invoking it, letting it go and then dropping
    // the connection must each leave the list of sent frames as it was.
    connection->close("test");
    size_t before = sent->frames.size();
    kept->invokeAsyncWithArguments({ Value("late") }, "completion");
    kept = nullptr;
    connection = nullptr;
    EXPECT_EQ(sent->frames.size(), before);
}

TEST_F(HostConnectionTest, MissingFunctionGivesACallbackThatDoesNothing)
{
    size_t invoked = 0;
    dispatcher.bind("getUserSelectedFile", [&](MethodCall& call) {
        EXPECT_FALSE(call.hasCallback(0));
        // callback() returns a usable object even for id 0, so a handler may invoke it without
        // asking hasCallback() first.
        call.callback(0)->invokeAsyncWithArguments({ Value(1) }, "completion");
        ++invoked;
        return Value();
    });
    hello();
    call("getUserSelectedFile", g_variant_new("(ub)", 0, TRUE));
    EXPECT_EQ(invoked, 1u);
    // Id 0 names no function in the page, so neither an invocation nor a release may travel back
    // for it.
    EXPECT_TRUE(lastReply().actions.empty());
}

TEST_F(HostConnectionTest, CommandsOutsideACallGoAtOnceAndInsideRideTheReply)
{
    dispatcher.bind("youCanExitNow", [&](MethodCall&) {
        // Runs inside the handler, so the script waits for the reply; a separate frame here would
        // make the total at the end three instead of two.
        connection->deliver(Action::runScript("inside()", "in call"));
        return Value();
    });
    hello();
    connection->deliver(Action::runScript("outside()", "alone"));
    // The frame is there without a turn of the main loop, unlike a callback's answer. It is also
    // the first frame sent, since a hello gets no response.
    ASSERT_EQ(sent->frames.size(), 1u);
    auto alone = decodeOneWay(sent->frames[0]);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].text, "outside()");

    call("youCanExitNow", g_variant_new("()"));
    auto reply = lastReply();
    ASSERT_EQ(reply.actions.size(), 1u);
    EXPECT_EQ(reply.actions[0].text, "inside()");
    EXPECT_EQ(sent->frames.size(), 2u);
}

TEST_F(HostConnectionTest, LogLinesAndNativeFailuresFromThePage)
{
    hello();
    // These messages are not calls and carry no sequence number. They end up in three places: the
    // log, the delegate's failures and its failedScripts. A script that failed in the page is no
    // reason to close the connection.
    feed(MessageKind::LogLine, WireProtocol::logLine("from the page").leakRef());
    feed(MessageKind::NativeFailure, WireProtocol::nativeFailure("runJavascript / x", "With code").leakRef());
    EXPECT_TRUE(log.contains("from the page"));
    EXPECT_EQ(delegate.failures, (std::vector<std::string> { "runJavascript / x: With code" }));
    feed(MessageKind::ScriptFailed, WireProtocol::scriptFailed("shutdown").leakRef());
    EXPECT_EQ(delegate.failedScripts, (std::vector<std::string> { "shutdown" }));
    EXPECT_TRUE(connection->isOpen());
}

TEST_F(HostConnectionTest, ArgumentAccessorsHandleMissingAndOutOfRangeNumbers)
{
    std::vector<int64_t> integers;
    dispatcher.bind("registerUserIdleOrActiveSettings", [&](MethodCall& call) {
        integers.push_back(call.integer(0));
        return Value();
    });
    hello();
    // NaN reads as 0, fractions are cut toward zero, so -5.9 gives -5 and not -6, and values
    // beyond 64 bits stop at the nearest limit. A plain cast of 1e300 to int64_t would be
    // undefined behaviour in C++.
    for (double number : { std::nan(""), 5.9, -5.9, 1e300, -1e300 })
        call("registerUserIdleOrActiveSettings", g_variant_new("(d)", number));
    EXPECT_EQ(integers, (std::vector<int64_t> { 0, 5, -5, INT64_MAX, INT64_MIN }));
}

TEST_F(HostConnectionTest, FirstFrameIsNoLargerThanAHello)
{
    struct Case {
        const char* what;
        std::string frame;
        const char* logged;
    };
    // The token alone is as long as the largest hello frame, so the claim and the framing push the
    // message over the limit.
    std::string longToken(WireProtocol::maxHelloFrameSize, 'a');
    // The header 01 01 00 00 reads as 257 and 00 00 10 00 as 1048576. The first row sends no body
    // at all, so the refusal has to come from the header alone, without waiting for the bytes it
    // announces.
    const Case cases[] = {
        { "a header larger than a hello", std::string("\x01\x01\x00\x00", 4), "frame length 257 out of range" },
        { "a megabyte", std::string("\x00\x00\x10\x00", 4) + std::string(1024, 'x'),
            "frame length 1048576 out of range" },
        { "a hello padded with its token",
            WireProtocol::encode(MessageKind::Hello, WireProtocol::hello(longToken, s_claim).get()), "out of range" },
        { "a claim that is no claim",
            WireProtocol::encode(MessageKind::Hello, WireProtocol::hello("secret-token", "0123").get()),
            "claim is not 32 hexadecimal digits" },
        { "an upper-case claim",
            WireProtocol::encode(
                MessageKind::Hello, WireProtocol::hello("secret-token", "00112233445566778899AABBCCDDEEFF").get()),
            "claim is not 32 hexadecimal digits" },
    };
    for (auto& test : cases) {
        SetUp();
        log.lines.clear();
        // No hello() beforehand: the row's frame has to be the first thing the connection
        // receives.
        feed(test.frame);
        EXPECT_FALSE(connection->isOpen()) << test.what;
        EXPECT_EQ(delegate.authenticated, 0) << test.what;
        EXPECT_TRUE(log.contains(test.logged)) << test.what;
    }

    // Once the token has come, a call of a megabyte is an ordinary one.
    SetUp();
    std::string received;
    dispatcher.bind("setPreferences", [&](MethodCall& call) {
        received = call.stringOrEmpty(0);
        return Value();
    });
    hello();
    // The same megabyte that was refused as a first frame is accepted here, because the larger
    // limit for calls applies after the hello.
    call("setPreferences", g_variant_new("(@mas)", WireProtocol::stringArgument(std::string(1024 * 1024, 'p'))));
    EXPECT_TRUE(connection->isOpen());
    EXPECT_EQ(received.size(), 1024u * 1024);
}

// A frame of a megabyte whose dictionary repeats one key throughout: reading stops at the
// first repeat, before the damaged entry at its end.
TEST_F(HostConnectionTest, RepeatedKeysEndTheConnectionAtTheFirstRepeat)
{
    size_t invoked = 0;
    dispatcher.bind("handleJavascriptException", [&](MethodCall&) {
        ++invoked;
        return Value();
    });
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    std::string filler(100, 'v');
    size_t entries = 0;
    // A round counts 108 bytes, 100 of filler and 8 for the rest of the entry, which makes 9710
    // entries. The check on the frame's size below confirms that the estimate is enough.
    for (size_t size = 0; size < 1024 * 1024; size += filler.size() + 8, ++entries)
        g_variant_builder_add(&builder, "{sv}", "k", g_variant_new_string(filler.c_str()));
    // An int32 is no value the reader accepts. Its complaint about type i would show up in the log
    // if reading went on past the first repeat.
    g_variant_builder_add(&builder, "{sv}", "last", g_variant_new_int32(1));
    ASSERT_LT(entries, maxDictionaryEntries) << "the dictionary is read entry by entry, not refused for its size";
    std::string frame = callFrame("handleJavascriptException", g_variant_new("(v)", g_variant_builder_end(&builder)));
    ASSERT_GT(frame.size(), 1024u * 1024);

    hello();
    feed(frame);
    EXPECT_FALSE(connection->isOpen());
    // The arguments are read before dispatch, so the handler must not run for a call whose
    // dictionary is refused.
    EXPECT_EQ(invoked, 0u);
    EXPECT_TRUE(log.contains("a dictionary repeats the key \"k\""));
    EXPECT_FALSE(log.contains("a value of type i")) << "the whole dictionary was read";
}

TEST_F(HostConnectionTest, HeldMessagesWaitUnreadUntilResumed)
{
    std::vector<std::string> seen;
    dispatcher.bind("logMessage", [&](MethodCall& call) {
        seen.push_back(call.stringOrEmpty(0));
        return Value();
    });
    hello();
    // Set after the hello and before the calls, because the delegate is asked when a call arrives.
    delegate.admission = HostConnection::Admission::Hold;
    std::string frames = callFrame("logMessage", g_variant_new("(@masd)", WireProtocol::stringArgument("first"), 4.0));
    frames += callFrame("logMessage", g_variant_new("(@masd)", WireProtocol::stringArgument("second"), 4.0));
    // Both calls arrive in one read. The first is put to the delegate and held; the second waits
    // behind it without being asked about, hence the single admission below.
    feed(frames);
    EXPECT_TRUE(connection->isHeld());
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(sent->frames.empty());
    // While a message is held, the transport is told to stop reading, so the page's further
    // messages are not taken in.
    EXPECT_FALSE(sent->reading);
    EXPECT_EQ(delegate.admissions, 1);

    // Has to change before resume(), or the waiting messages could be held again.
    delegate.admission = HostConnection::Admission::Answer;
    connection->resume();
    EXPECT_FALSE(connection->isHeld());
    EXPECT_TRUE(sent->reading);
    // Both calls are handled within resume(), in the order they came; the main loop is not needed.
    EXPECT_EQ(seen, (std::vector<std::string> { "first", "second" }));
    ASSERT_EQ(sent->frames.size(), 2u);
    EXPECT_EQ(decodeReply(sent->frames[0]).sequence, 1u);
    EXPECT_EQ(decodeReply(sent->frames[1]).sequence, 2u);

    // Closing a held connection drops its message.
    delegate.admission = HostConnection::Admission::Hold;
    call("logMessage", g_variant_new("(@masd)", WireProtocol::stringArgument("third"), 4.0));
    connection->close("refused");
    // Resuming after the close must not bring the dropped message back, so seen stays at two.
    connection->resume();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(log.contains("refused"));
}

TEST_F(HostConnectionTest, DeadlineClosesUnlessCleared)
{
    auto runPending = [] {
        // At most 100 rounds, so a source that stays ready cannot keep the test here forever.
        for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i)
            g_main_context_iteration(nullptr, FALSE);
    };
    connection->setDeadline(std::chrono::milliseconds(0), "kept no appointment");
    // A deadline of zero milliseconds is due at once. If clearing left the timer in place, the
    // pending run below would close the connection.
    connection->clearDeadline();
    runPending();
    EXPECT_TRUE(connection->isOpen());

    connection->setDeadline(std::chrono::milliseconds(0), "kept no appointment");
    // TRUE lets the iteration block until a source is ready, so the loop waits for the timer
    // instead of spinning.
    while (connection->isOpen() && g_main_context_iteration(nullptr, TRUE)) { }
    EXPECT_FALSE(connection->isOpen());
    EXPECT_TRUE(log.contains("kept no appointment"));
    // One closing in total: the deadline that was cleared reported nothing.
    EXPECT_EQ(delegate.closed, 1);
}

} // namespace
