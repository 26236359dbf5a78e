// A call answered later: the page's call stays open while the host runs, commands meanwhile ride
// in the late reply, nothing more is read from the page until the answer, and the answer is given
// once, or not at all when the connection closed meanwhile.
#include "BridgeTestSupport.h"

#include "MainLoopTesting.h"
#include "script/MethodDispatcher.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr const char* s_claim = "00112233445566778899aabbccddeeff";

// Admits calls at once and ignores the other reports, so what these tests see comes from the
// connection and the answer handle alone.
class PassiveDelegate final : public HostConnection::Delegate {
public:
    void connectionAuthenticated(HostConnection&) override { }
    HostConnection::Admission admit(HostConnection&) override { return HostConnection::Admission::Answer; }
    void connectionClosed(HostConnection&) override { }
    void nativeFailureInPage(const std::string&, const std::string&) override { }
    void scriptFailedInPage(HostConnection&, const std::string&) override { }
};

class LateAnswerTest : public testing::Test {
public:
    // The handlers are bound here and not in connect(), which may run several times in a test
    // while the dispatcher stays the same.
    LateAnswerTest()
    {
        // The row waits on its platform call: the test holds the handle.
        dispatcher.bind("passwordForAccount", [this](MethodCall& call) {
            ++handled;
            // Taking the handle is what makes the call a late one. The value returned below is
            // then ignored, and the reply waits until pending answers or is let go.
            pending = call.answerLater();
            return Value("ignored: the handle answers");
        });
        dispatcher.bind("isDebugMode", [this](MethodCall&) {
            ++handled;
            return Value(true);
        });
    }

    void SetUp() override { connect(); }

    // Starts over with a new connection, an empty list of frames and sequence numbers from 1, so
    // frames of an earlier connection are not counted. The handled count and pending are left
    // alone.
    void connect()
    {
        sequence = 0;
        sent = std::make_shared<SentFrames>();
        connection = std::make_shared<HostConnection>(
            dispatcher, "secret-token", std::make_unique<FakeTransport>(sent), &delegate);
        feed(WireProtocol::encode(MessageKind::Hello, WireProtocol::hello("secret-token", s_claim).get()));
    }

    void feed(const std::string& frame)
    {
        connection->receive(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }
    std::string callFrame(const char* method, GVariant* floatingArguments)
    {
        GRefPtr<GVariant> arguments(floatingArguments);
        auto payload
            = WireProtocol::call(++sequence, static_cast<uint16_t>(*MethodTable::indexOf(method)), arguments.get());
        return WireProtocol::encode(MessageKind::Call, payload.get());
    }
    std::string passwordCall()
    {
        return callFrame("passwordForAccount",
            g_variant_new(
                "(@mas@mas)", WireProtocol::stringArgument("ann"), WireProtocol::stringArgument("https://x")));
    }

    CapturedLog log;
    MethodDispatcher dispatcher;
    PassiveDelegate delegate;
    std::shared_ptr<SentFrames> sent;
    std::shared_ptr<HostConnection> connection;
    // Declared after the connection and so destroyed before it: a handle still unanswered when the
    // test ends is let go while the fixture holds the connection.
    LateAnswerRef pending;
    int handled { 0 };
    uint32_t sequence { 0 };
};

TEST_F(LateAnswerTest, TheReplyWaitsForTheAnswerAndCarriesWhatTheHostAskedMeanwhile)
{
    feed(passwordCall());
    ASSERT_TRUE(pending);
    EXPECT_TRUE(sent->frames.empty()) << "no reply before the answer";
    EXPECT_TRUE(connection->isAwaitingLateAnswer());
    EXPECT_FALSE(sent->reading) << "nothing more is read from the page meanwhile";

    // The host goes on: a command for the page (the quit's shutdown) rides in the late reply.
    EXPECT_TRUE(connection->deliver(Action::runScript("pd.htmlApp.shutdown()", "shutdown")));
    EXPECT_TRUE(sent->frames.empty());

    // On the main thread the reply is sent before answer() returns, so the frame can be checked
    // without running the main loop.
    pending->answer(Value("Spw"));
    ASSERT_EQ(sent->frames.size(), 1u);
    auto reply = decodeReply(sent->frames[0]);
    EXPECT_EQ(reply.sequence, 1u);
    EXPECT_EQ(reply.result, Value("Spw"));
    ASSERT_EQ(reply.actions.size(), 1u);
    EXPECT_EQ(reply.actions[0].text, "pd.htmlApp.shutdown()");
    EXPECT_TRUE(sent->reading);
    EXPECT_FALSE(connection->isInCall());

    // Outside a call again: a command goes on its own.
    EXPECT_TRUE(connection->deliver(Action::runScript("later()", "alone")));
    ASSERT_EQ(sent->frames.size(), 2u);
    EXPECT_EQ(decodeFrame(sent->frames[1]).kind, MessageKind::OneWay);
}

TEST_F(LateAnswerTest, AFrameThatCameMeanwhileIsHandledOnlyAfterTheAnswer)
{
    // Both in one read: the second must wait, or it would overtake the first's reply.
    std::string frames = passwordCall();
    frames += callFrame("isDebugMode", g_variant_new("()"));
    feed(frames);
    // Just the first call has run, although both frames were delivered in a single read.
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(connection->isOpen());
    // Sends the first reply and then goes on to the waiting frame, so the second handler has run
    // by the time answer() returns.
    pending->answer(Value("Spw"));
    EXPECT_EQ(handled, 2);
    ASSERT_EQ(sent->frames.size(), 2u);
    EXPECT_EQ(decodeReply(sent->frames[0]).result, Value("Spw"));
    EXPECT_EQ(decodeReply(sent->frames[1]).result, Value(true));
    EXPECT_FALSE(log.contains("closing page connection"));
}

TEST_F(LateAnswerTest, AnAnswerIsGivenOnceAndADroppedHandleAnswersUndefined)
{
    struct Case {
        const char* name;
        void (*settle)(LateAnswerRef&);
        Value expected;
        bool exception;
    } cases[] = {
        { "answered twice",
            [](LateAnswerRef& answer) {
                answer->answer(Value("first"));
                answer->answer(Value("second"));
                answer->raiseScriptException("third");
            },
            Value("first"), false },
        { "an exception, then a value",
            [](LateAnswerRef& answer) {
                answer->raiseScriptException("refused");
                answer->answer(Value("late"));
            },
            Value(), true },
        { "let go unanswered", [](LateAnswerRef& answer) { answer.reset(); }, Value(), false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A connection per row, so that one frame in the list means one reply to this row's call.
        connect();
        feed(passwordCall());
        ASSERT_TRUE(pending);
        c.settle(pending);
        // Letting go of a handle that has already answered must not send a second reply. In the
        // last row it is empty by now.
        pending.reset();
        ASSERT_EQ(sent->frames.size(), 1u);
        auto reply = decodeReply(sent->frames[0]);
        EXPECT_EQ(reply.result, c.expected);
        // An exception travels as an action beside an undefined result. The third attempt in the
        // first row comes too late to add one.
        EXPECT_EQ(reply.actions.size(), c.exception ? 1u : 0u);
        if (c.exception && !reply.actions.empty()) {
            EXPECT_EQ(reply.actions[0].kind, ActionKind::RaiseScriptException);
        }
        EXPECT_TRUE(connection->isOpen());
    }
}

TEST_F(LateAnswerTest, AnAnswerGivenInsideTheHandlerIsAnOrdinaryReply)
{
    // The constructor has already bound a handler to this row, so that one is removed before
    // another takes its place.
    dispatcher.unbind("passwordForAccount");
    dispatcher.bind("passwordForAccount", [](MethodCall& call) {
        // The handle is answered and dropped before the handler returns. The reply must carry "at
        // once", not the undefined value returned afterwards, and the next frame must not be left
        // waiting.
        call.answerLater()->answer(Value("at once"));
        return Value();
    });
    std::string frames = passwordCall();
    frames += callFrame("isDebugMode", g_variant_new("()"));
    feed(frames);
    ASSERT_EQ(sent->frames.size(), 2u);
    EXPECT_EQ(decodeReply(sent->frames[0]).result, Value("at once"));
    EXPECT_EQ(decodeReply(sent->frames[1]).result, Value(true));
    EXPECT_TRUE(sent->reading);
}

TEST_F(LateAnswerTest, AConnectionClosedMeanwhileTakesNoAnswer)
{
    feed(passwordCall());
    ASSERT_TRUE(pending);
    connection->close("its web process was replaced");
    pending->answer(Value("Spw"));
    EXPECT_TRUE(sent->frames.empty());

    // Also when the connection itself is gone by then.
    connect();
    feed(passwordCall());
    // The fixture gives up its reference while pending lives on. The fixture also shares the list
    // of sent frames, so the list can still be examined afterwards.
    connection.reset();
    pending->answer(Value("Spw"));
    EXPECT_TRUE(sent->frames.empty());
}

TEST_F(LateAnswerTest, AnAnswerFromAnotherThreadIsSentOnTheMainLoop)
{
    feed(passwordCall());
    ASSERT_TRUE(pending);
    // The handle is moved into the worker, which then answers with it and also lets it go, away
    // from the main thread.
    std::thread worker([answer = std::move(pending)] { answer->answer(Value("from the worker")); });
    // Joining first makes sure that answer() has returned, so the empty list below shows that the
    // reply was left to the main loop and is not merely late.
    worker.join();
    EXPECT_TRUE(sent->frames.empty()) << "not sent from the worker's thread";
    ASSERT_TRUE(runMainLoopUntil([&] { return !sent->frames.empty(); }));
    EXPECT_EQ(decodeReply(sent->frames[0]).result, Value("from the worker"));
    EXPECT_TRUE(sent->reading);
}

} // namespace
