// The real socket between the two ends: the host's bridge on this thread's main loop, the
// agent's connection on a thread of its own, as in a web process.
#include "BridgeTestSupport.h"

#include "bridge/HostBridge.h"
#include "page/AgentConnection.h"
#include "wire/RandomToken.h"

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <future>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

class SocketBridgeTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A private runtime folder, before anything asks GLib for it.
        ASSERT_TRUE(g_mkdtemp_full(s_folder, 0700));
        g_setenv("XDG_RUNTIME_DIR", s_folder, TRUE);
    }
    static void TearDownTestSuite() { g_rmdir(s_folder); }
    static inline char s_folder[] = "/tmp/px-bridge-runtime-XXXXXX";

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(bridge.start(error)) << error;
    }

    // Runs the host's main loop until the future is ready; false on time-out.
    template <typename T> bool runUntil(std::future<T>& future, std::chrono::milliseconds timeout = 10s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (future.wait_for(0ms) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(100us);
        }
        return true;
    }

    uint16_t index(const char* name) { return static_cast<uint16_t>(*MethodTable::indexOf(name)); }

    // Runs the host's main loop until the condition holds; false on time-out.
    bool runHostUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(100us);
        }
        return condition();
    }

    // A web process's claim: the page's is also handed to the bridge, as the view would.
    static std::string newClaim() { return newRandomToken().value_or(""); }

    CapturedLog log;
    HostBridge bridge;
};

TEST_F(SocketBridgeTest, SocketLivesInAPrivateFolder)
{
    struct stat info { };
    ASSERT_EQ(stat(bridge.socketFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(bridge.socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(bridge.agentConfiguration("/h", "/s").token.size(), 32u);
}

TEST_F(SocketBridgeTest, CallAnsweredWithCallbacksAndCommandsInOrder)
{
    ScriptCallbackRef kept;
    bridge.methods().bind("isDebugMode", [](MethodCall&) { return Value(true); });
    bridge.methods().bind("getUserSelectedFile", [&](MethodCall& call) {
        kept = call.callback(0);
        kept->invokeAsyncWithArguments({ Value("during") }, "completion");
        return Value();
    });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    // The view has the claim before the agent connects.
    std::string claim = newClaim();
    bridge.pageClaimed(claim);

    std::promise<std::vector<std::string>> done;
    auto result = done.get_future();
    std::promise<void> firstCallDone;
    auto firstCall = firstCallDone.get_future();
    std::promise<void> hostSent;
    auto sentFuture = hostSent.get_future();
    std::thread agent([&] {
        GRefPtr<GMainContext> context = adoptGRef(g_main_context_new());
        g_main_context_push_thread_default(context.get());
        std::vector<std::string> seen;
        {
            AgentConnection connection;
            std::string error;
            if (!connection.open(configuration.socketPath, configuration.token, claim, error))
                seen.push_back("open failed: " + error);
            auto reply = connection.call(index("isDebugMode"), g_variant_new("()"));
            seen.push_back(
                reply.delivered && reply.result == Value(true) ? "debug true" : "debug wrong: " + reply.failure);
            auto withCallback = connection.call(index("getUserSelectedFile"), g_variant_new("(ub)", 1, TRUE));
            for (auto& action : withCallback.actions)
                seen.push_back("reply action " + std::to_string(int(action.kind)) + " " + action.description);
            firstCallDone.set_value();
            // The host now sends on its own: a command and the callback again, then its release.
            sentFuture.wait();
            connection.setOneWayHandler([&](std::vector<Action>& actions) {
                for (auto& action : actions)
                    seen.push_back(
                        "one-way " + std::to_string(int(action.kind)) + " " + action.text + action.description);
            });
            // A call after them: the one-way messages that came first are queued, then run in order.
            auto after = connection.call(index("isDebugMode"), g_variant_new("()"));
            seen.push_back(after.delivered ? "later call answered" : "later call failed");
            connection.drainQueue();
        }
        g_main_context_pop_thread_default(context.get());
        done.set_value(seen);
    });

    ASSERT_TRUE(runUntil(firstCall));
    bridge.runScript("pd.htmlApp.gotoChat(\"a\", \"b\");", "goto chat from native");
    kept->invokeAsyncWithArguments({ Value("later") }, "completion");
    kept = nullptr;
    hostSent.set_value();
    bool finished = runUntil(result);
    agent.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(result.get(),
        (std::vector<std::string> {
            "debug true",
            "reply action 1 completion",
            "later call answered",
            "one-way 0 pd.htmlApp.gotoChat(\"a\", \"b\");goto chat from native",
            "one-way 1 completion",
            "one-way 2 ",
        }));
}

// A page whose answer is slower than the agent's short wait before it sleeps.
TEST_F(SocketBridgeTest, SlowAnswerReachesTheWaitingPage)
{
    bridge.methods().bind("isDebugMode", [](MethodCall&) {
        std::this_thread::sleep_for(20ms);
        return Value(true);
    });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    std::string claim = newClaim();
    bridge.pageClaimed(claim);
    auto page = std::async(std::launch::async, [&] {
        AgentConnection connection;
        std::string error;
        if (!connection.open(configuration.socketPath, configuration.token, claim, error))
            return "open failed: " + error;
        std::string seen;
        for (int i = 0; i < 3; ++i) {
            auto reply = connection.call(index("isDebugMode"), g_variant_new("()"));
            seen += reply.delivered && reply.result == Value(true) ? "answered " : "failed: " + reply.failure + " ";
        }
        return seen;
    });
    ASSERT_TRUE(runUntil(page));
    EXPECT_EQ(page.get(), "answered answered answered ");
}

// A handler may run the main loop (as a modal dialog does). Whatever the same page sends
// meanwhile is read and handled then, in order, and the call's answer still follows.
TEST_F(SocketBridgeTest, HandlerRunningTheMainLoopStillReadsItsPage)
{
    bool sawLineDuringCall = false;
    std::atomic<bool> answering { false };
    bridge.methods().bind("isDebugMode", [&](MethodCall&) {
        answering = true;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!log.contains("sent during the call") && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, FALSE);
        sawLineDuringCall = log.contains("sent during the call");
        return Value(true);
    });
    auto configuration = bridge.agentConfiguration("/html", "/strings");

    // A raw page end, so that it can send a line while its call is unanswered.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    g_strlcpy(address.sun_path, configuration.socketPath.c_str(), sizeof address.sun_path);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string claim = newClaim();
    bridge.pageClaimed(claim);
    std::string frames = WireProtocol::encode(MessageKind::Hello, WireProtocol::hello(configuration.token, claim).get())
        + WireProtocol::encode(
            MessageKind::Call, WireProtocol::call(1, index("isDebugMode"), g_variant_new("()")).get());
    ASSERT_EQ(send(fd, frames.data(), frames.size(), 0), static_cast<ssize_t>(frames.size()));
    auto reply = std::async(std::launch::async, [&] {
        // Only once the call is being answered does the line follow.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!answering && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        std::string line
            = WireProtocol::encode(MessageKind::LogLine, WireProtocol::logLine("sent during the call").get());
        send(fd, line.data(), line.size(), 0);
        std::string received;
        char buffer[4096];
        while (received.size() < WireProtocol::headerSize
            || received.size() < WireProtocol::headerSize
                    + (static_cast<uint8_t>(received[0]) | static_cast<uint8_t>(received[1]) << 8)) {
            ssize_t count = recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            received.append(buffer, static_cast<size_t>(count));
        }
        return received;
    });
    ASSERT_TRUE(runUntil(reply));
    std::string frame = reply.get();
    close(fd);
    EXPECT_TRUE(sawLineDuringCall);
    ASSERT_GT(frame.size(), WireProtocol::headerSize);
    EXPECT_EQ(decodeReply(frame).result, Value(true));
    EXPECT_FALSE(log.contains("closing page connection"));
}

// Another web process (one made for remote content, say) connects and calls as well; commands
// still reach the page, whose process made the claim the view received.
TEST_F(SocketBridgeTest, CommandsGoToTheClaimedPageNotToALaterConnection)
{
    bridge.methods().bind("isDebugMode", [](MethodCall&) { return Value(false); });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    int authenticated = 0;
    bridge.setConnectionObserver([&] { ++authenticated; });
    std::string claim = newClaim();
    bridge.pageClaimed(claim);

    std::promise<void> commandSent;
    auto sent = commandSent.get_future();
    std::promise<void> pageCalled;
    auto called = pageCalled.get_future();
    auto page = std::async(std::launch::async, [&] {
        GRefPtr<GMainContext> context = adoptGRef(g_main_context_new());
        g_main_context_push_thread_default(context.get());
        std::vector<std::string> seen;
        {
            AgentConnection connection;
            std::string error;
            connection.open(configuration.socketPath, configuration.token, claim, error);
            connection.call(index("isDebugMode"), g_variant_new("()"));
            pageCalled.set_value();
            sent.wait();
            connection.setOneWayHandler([&](std::vector<Action>& actions) {
                for (auto& action : actions)
                    seen.push_back(action.text);
            });
            connection.call(index("isDebugMode"), g_variant_new("()"));
            connection.drainQueue();
        }
        g_main_context_pop_thread_default(context.get());
        return seen;
    });
    ASSERT_TRUE(runUntil(called));
    // A second web process, later and with a valid token, that calls too.
    auto other = std::async(std::launch::async, [&] {
        AgentConnection connection;
        std::string error;
        connection.open(configuration.socketPath, configuration.token, newClaim(), error);
        return connection.call(index("isDebugMode"), g_variant_new("()")).delivered;
    });
    ASSERT_TRUE(runHostUntil([&] { return authenticated == 2; }));

    bridge.runScript("pd.htmlApp.ShowPreferences();", "Show preferences");
    commandSent.set_value();
    ASSERT_TRUE(runUntil(page));
    EXPECT_EQ(page.get(), (std::vector<std::string> { "pd.htmlApp.ShowPreferences();" }));
    ASSERT_TRUE(runUntil(other));
    EXPECT_FALSE(other.get());
}

// The developer menu's callback actions: the page gets the expression to call through its
// forwarder, not script text that calls the forwarder itself.
TEST_F(SocketBridgeTest, APageFunctionCallReachesThePageAsItsOwnAction)
{
    bridge.callPageFunction("pd.f", "no page yet");
    EXPECT_TRUE(log.contains("no page to call \"no page yet\""));

    bridge.methods().bind("isDebugMode", [](MethodCall&) { return Value(false); });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    std::string claim = newClaim();
    bridge.pageClaimed(claim);
    std::promise<void> commandSent;
    auto sent = commandSent.get_future();
    std::promise<void> pageCalled;
    auto called = pageCalled.get_future();
    auto page = std::async(std::launch::async, [&] {
        GRefPtr<GMainContext> context = adoptGRef(g_main_context_new());
        g_main_context_push_thread_default(context.get());
        std::vector<Action> seen;
        {
            AgentConnection connection;
            std::string error;
            connection.open(configuration.socketPath, configuration.token, claim, error);
            connection.call(index("isDebugMode"), g_variant_new("()"));
            pageCalled.set_value();
            sent.wait();
            connection.setOneWayHandler(
                [&](std::vector<Action>& actions) { seen.insert(seen.end(), actions.begin(), actions.end()); });
            connection.call(index("isDebugMode"), g_variant_new("()"));
            connection.drainQueue();
        }
        g_main_context_pop_thread_default(context.get());
        return seen;
    });
    ASSERT_TRUE(runUntil(called));

    bridge.callPageFunction("(function() { throw 'x'; })", "Testing js callback exception");
    commandSent.set_value();
    ASSERT_TRUE(runUntil(page));
    auto seen = page.get();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, ActionKind::CallPageFunction);
    EXPECT_EQ(seen[0].text, "(function() { throw 'x'; })");
    EXPECT_EQ(seen[0].description, "Testing js callback exception");
}

TEST_F(SocketBridgeTest, WrongTokenIsTurnedAwayAndTheHostGoesOn)
{
    bridge.methods().bind("isDebugMode", [](MethodCall&) { return Value(true); });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    std::string claim = newClaim();
    bridge.pageClaimed(claim);
    auto attempt = [&](std::string token) {
        return std::async(std::launch::async, [path = configuration.socketPath, token, claim] {
            AgentConnection connection;
            std::string error;
            connection.open(path, token, claim, error);
            auto reply = connection.call(7, g_variant_new("()"));
            return reply.delivered ? std::string("answered") : reply.failure;
        });
    };
    auto wrong = attempt(std::string(32, '0'));
    ASSERT_TRUE(runUntil(wrong));
    EXPECT_EQ(wrong.get(), "the host connection is closed");
    EXPECT_TRUE(log.contains("wrong token"));

    auto right = attempt(configuration.token);
    ASSERT_TRUE(runUntil(right));
    EXPECT_EQ(right.get(), "answered");
}

TEST_F(SocketBridgeTest, RetiredConnectionsEndAndCommandsWithoutAPageAreDropped)
{
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    bridge.runScript("x()", "no page yet");
    EXPECT_TRUE(log.contains("no page to run \"no page yet\""));
    EXPECT_FALSE(bridge.runScriptInPage("x()", "no page yet")) << "a dropped command says so";

    std::string claim = newClaim();
    std::promise<void> retired;
    auto retiredFuture = retired.get_future();
    auto agent = std::async(std::launch::async, [&] {
        AgentConnection connection;
        std::string error;
        connection.open(configuration.socketPath, configuration.token, claim, error);
        retiredFuture.wait();
        return connection.call(7, g_variant_new("()")).delivered;
    });
    bool authenticated = false;
    bridge.setConnectionObserver([&] { authenticated = true; });
    ASSERT_TRUE(runHostUntil([&] { return authenticated; }));
    // Connected is not yet the page: the claim through the view makes it so.
    EXPECT_FALSE(bridge.hasPage());
    int pagesLost = 0;
    bridge.setPageLostObserver([&] { ++pagesLost; });
    bridge.pageClaimed(claim);
    EXPECT_TRUE(bridge.hasPage());
    EXPECT_TRUE(bridge.runScriptInPage("y()", "the page's"));
    bridge.retireConnections();
    EXPECT_FALSE(bridge.hasPage());
    EXPECT_EQ(pagesLost, 1) << "the quit handshake must hear that its page is gone";
    EXPECT_FALSE(bridge.runScriptInPage("z()", "after the page went"));
    EXPECT_EQ(bridge.connectionCount(), 0u);
    retired.set_value();
    ASSERT_TRUE(runUntil(agent));
    EXPECT_FALSE(agent.get());
}

// A page end on a raw socket: it sends what a test asks, and reads what the host answers.
class RawPage {
public:
    explicit RawPage(const std::string& path, bool blocking = true)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        g_strlcpy(address.sun_path, path.c_str(), sizeof address.sun_path);
        m_connected = m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawPage()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool connected() const { return m_connected; }
    bool hasSocket() const { return m_fd >= 0; }
    void send(const std::string& bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Whether the host has closed its end (without waiting).
    bool closedByHost()
    {
        char byte;
        ssize_t count = recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int m_fd { -1 };
    bool m_connected { false };
};

// What a second web process with a valid token (one made for remote content, say) gets: none
// of its calls is answered, while the page's own connection goes on working.
TEST_F(SocketBridgeTest, OnlyTheClaimedConnectionIsAnswered)
{
    int answered = 0;
    bridge.methods().bind("isDebugMode", [&](MethodCall&) {
        ++answered;
        return Value(true);
    });
    bridge.methods().bind("setPreferences", [&](MethodCall&) {
        ++answered;
        return Value();
    });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    std::string claim = newClaim();
    bridge.pageClaimed(claim);
    int pagesLost = 0;
    bridge.setPageLostObserver([&] { ++pagesLost; });

    // Each agent makes its calls, and the page's then waits for the others before its last.
    std::promise<void> othersDone;
    std::shared_future<void> others = othersDone.get_future().share();
    std::atomic<int> pageCalls { 0 };
    auto agent = [&](std::string agentClaim, int calls, bool isPage) {
        return std::async(std::launch::async, [&, agentClaim, calls, isPage] {
            AgentConnection connection;
            std::string error;
            if (!connection.open(configuration.socketPath, configuration.token, agentClaim, error))
                return std::vector<std::string> { "open failed: " + error };
            std::vector<std::string> replies;
            for (int i = 0; i < calls; ++i) {
                if (isPage && i == calls - 1)
                    others.wait();
                auto reply = i % 2 ? connection.call(
                                 index("setPreferences"), g_variant_new("(@mas)", WireProtocol::stringArgument("{}")))
                                   : connection.call(index("isDebugMode"), g_variant_new("()"));
                replies.push_back(reply.delivered ? "answered" : reply.failure);
                if (isPage)
                    ++pageCalls;
            }
            return replies;
        });
    };
    auto page = agent(claim, 3, true);
    ASSERT_TRUE(runHostUntil([&] { return pageCalls == 2; }));

    const std::vector<std::string> refused(3, "the host connection is closed");
    auto impostor = agent(newClaim(), 3, false);
    ASSERT_TRUE(runUntil(impostor));
    EXPECT_EQ(impostor.get(), refused);
    EXPECT_TRUE(log.contains("refused: only the web process that shows the host's page is answered"));
    // One that presents the page's own claim is no better.
    auto copycat = agent(claim, 3, false);
    ASSERT_TRUE(runUntil(copycat));
    EXPECT_EQ(copycat.get(), refused);
    EXPECT_TRUE(log.contains("its claim was presented by another connection"));
    EXPECT_EQ(pagesLost, 0) << "the refused connections were never the page";

    // The page's connection went on.
    othersDone.set_value();
    ASSERT_TRUE(runUntil(page));
    EXPECT_EQ(page.get(), (std::vector<std::string> { "answered", "answered", "answered" }));
    EXPECT_EQ(answered, 3);
}

// The page's first call can come over the socket before its claim comes through the view.
TEST_F(SocketBridgeTest, CallBeforeTheClaimWaitsForIt)
{
    int answered = 0;
    bridge.methods().bind("isDebugMode", [&](MethodCall&) {
        ++answered;
        return Value(true);
    });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    std::string claim = newClaim();
    std::atomic<bool> calling { false };
    auto page = std::async(std::launch::async, [&] {
        AgentConnection connection;
        std::string error;
        connection.open(configuration.socketPath, configuration.token, claim, error);
        calling = true;
        auto reply = connection.call(index("isDebugMode"), g_variant_new("()"));
        return reply.delivered && reply.result == Value(true);
    });
    ASSERT_TRUE(runHostUntil([&] { return calling && bridge.connectionCount() == 1; }));
    runHostUntil([] { return false; }, 100ms);
    EXPECT_EQ(answered, 0) << "answered before the page was claimed";
    bridge.pageClaimed(claim);
    ASSERT_TRUE(runUntil(page));
    EXPECT_TRUE(page.get());
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(log.contains("refused"));
}

// After a crash or a process swap the new process claims the page: authority moves to it,
// and the old connection is closed.
TEST_F(SocketBridgeTest, ClaimFromAReplacementProcessMovesThePage)
{
    int answered = 0;
    bridge.methods().bind("isDebugMode", [&](MethodCall&) {
        ++answered;
        return Value(true);
    });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    std::string first = newClaim();
    std::string second = newClaim();
    bridge.pageClaimed(first);
    auto agent = [&](std::string agentClaim, std::shared_future<void> go) {
        return std::async(std::launch::async, [&, agentClaim, go] {
            GRefPtr<GMainContext> context = adoptGRef(g_main_context_new());
            g_main_context_push_thread_default(context.get());
            std::vector<std::string> seen;
            {
                AgentConnection connection;
                std::string error;
                connection.open(configuration.socketPath, configuration.token, agentClaim, error);
                seen.push_back(
                    connection.call(index("isDebugMode"), g_variant_new("()")).delivered ? "answered" : "refused");
                go.wait();
                connection.setOneWayHandler([&](std::vector<Action>& actions) {
                    for (auto& action : actions)
                        seen.push_back(action.text);
                });
                seen.push_back(
                    connection.call(index("isDebugMode"), g_variant_new("()")).delivered ? "answered" : "refused");
                connection.drainQueue();
            }
            g_main_context_pop_thread_default(context.get());
            return seen;
        });
    };
    std::promise<void> goPromise;
    std::shared_future<void> go = goPromise.get_future().share();
    auto old = agent(first, go);
    ASSERT_TRUE(runHostUntil([&] { return answered == 1; }));
    int authenticated = 0;
    bridge.setConnectionObserver([&] { ++authenticated; });
    auto replacement = agent(second, go);
    ASSERT_TRUE(runHostUntil([&] { return authenticated == 1; }));
    bridge.pageClaimed(second);
    EXPECT_TRUE(log.contains("its web process no longer shows the host's page"));
    EXPECT_TRUE(bridge.hasPage());
    bridge.runScript("moved()", "after the move");
    goPromise.set_value();
    ASSERT_TRUE(runUntil(old));
    ASSERT_TRUE(runUntil(replacement));
    EXPECT_EQ(old.get(), (std::vector<std::string> { "answered", "refused" }));
    EXPECT_EQ(replacement.get(), (std::vector<std::string> { "answered", "answered", "moved()" }));
}

TEST_F(SocketBridgeTest, ConnectionsWithoutTheTokenAreShortAndSmall)
{
    RawPage silent(bridge.socketPath());
    RawPage large(bridge.socketPath());
    ASSERT_TRUE(silent.connected() && large.connected());
    // A first frame of a megabyte is refused on its header.
    large.send(std::string("\x00\x00\x10\x00", 4) + std::string(4096, 'x'));
    ASSERT_TRUE(runHostUntil([&] { return large.closedByHost(); }));
    EXPECT_TRUE(log.contains("frame length 1048576 out of range"));
    // One that says nothing is dropped after the hello time.
    ASSERT_TRUE(runHostUntil([&] { return silent.closedByHost(); }, HostBridge::helloTimeout * 5));
    EXPECT_TRUE(log.contains("no token within 2 s"));
    EXPECT_EQ(bridge.connectionCount(), 0u);
}

TEST_F(SocketBridgeTest, UnauthenticatedConnectionsAreCapped)
{
    std::vector<std::unique_ptr<RawPage>> waiting;
    for (size_t i = 0; i < HostBridge::maxUnauthenticatedConnections; ++i) {
        waiting.push_back(std::make_unique<RawPage>(bridge.socketPath()));
        ASSERT_TRUE(runHostUntil([&] { return bridge.connectionCount() == i + 1; }));
    }
    EXPECT_TRUE(bridge.isAcceptPaused());

    // The next one waits in the socket's queue, not in the host.
    RawPage queued(bridge.socketPath(), false);
    runHostUntil([] { return false; }, 100ms);
    EXPECT_EQ(bridge.connectionCount(), HostBridge::maxUnauthenticatedConnections);

    // A place frees: the queued page is taken, presents the token and is answered.
    waiting.front().reset();
    bridge.methods().bind("isDebugMode", [](MethodCall&) { return Value(true); });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    std::string claim = newClaim();
    bridge.pageClaimed(claim);
    queued.send(WireProtocol::encode(MessageKind::Hello, WireProtocol::hello(configuration.token, claim).get()));
    ASSERT_TRUE(runHostUntil([&] { return bridge.hasPage(); }));
    EXPECT_EQ(bridge.connectionCount(), HostBridge::maxUnauthenticatedConnections);
}

// Restores the descriptor limit however the test ends.
class DescriptorLimit {
public:
    DescriptorLimit() { getrlimit(RLIMIT_NOFILE, &m_saved); }
    ~DescriptorLimit() { restore(); }
    bool lowerTo(rlim_t count)
    {
        rlimit lowered = m_saved;
        lowered.rlim_cur = count;
        return setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    void restore() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved {};
};

// Out of descriptors, the host stops listening and tries again now and then, instead of
// waking for the same waiting connection on every turn of its loop; its page still gets in.
TEST_F(SocketBridgeTest, DescriptorFloodPausesAcceptingWithoutSpinning)
{
    int highest = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(folder))
            highest = std::max(highest, atoi(entry->d_name));
        closedir(folder);
    }
    DescriptorLimit limit;
    ASSERT_TRUE(limit.lowerTo(static_cast<rlim_t>(highest) + 24));
    // Clients take every descriptor left; those the host has not accepted wait in its queue.
    std::vector<std::unique_ptr<RawPage>> flood;
    while (true) {
        auto client = std::make_unique<RawPage>(bridge.socketPath(), false);
        if (!client->hasSocket())
            break;
        flood.push_back(std::move(client));
        if (flood.size() > 1000)
            break;
    }
    ASSERT_LT(flood.size(), 1000u);
    ASSERT_TRUE(runHostUntil([&] { return log.contains("cannot take page connections for now"); }));
    EXPECT_TRUE(bridge.isAcceptPaused());

    // An idle host: the loop finds little to do, where a spinning source would run every turn.
    int busyTurns = 0;
    for (int i = 0; i < 2000; ++i)
        busyTurns += g_main_context_iteration(nullptr, FALSE);
    EXPECT_LT(busyTurns, 40);
    EXPECT_TRUE(bridge.isAcceptPaused());
    size_t reports = std::count_if(log.lines.begin(), log.lines.end(),
        [](auto& line) { return line.find("cannot take page connections") != std::string::npos; });
    EXPECT_EQ(reports, 1u);

    flood.clear();
    limit.restore();
    ASSERT_TRUE(runHostUntil([&] { return !bridge.isAcceptPaused() && bridge.connectionCount() == 0; }));
    EXPECT_TRUE(log.contains("taking page connections again"));

    bridge.methods().bind("isDebugMode", [](MethodCall&) { return Value(true); });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    std::string claim = newClaim();
    bridge.pageClaimed(claim);
    auto page = std::async(std::launch::async, [&] {
        AgentConnection connection;
        std::string error;
        connection.open(configuration.socketPath, configuration.token, claim, error);
        return connection.call(index("isDebugMode"), g_variant_new("()")).delivered;
    });
    ASSERT_TRUE(runUntil(page));
    EXPECT_TRUE(page.get());
}

// Reading the page's socket takes its turn with the window's own sources (a default-priority
// idle stands for them) unless a frame has partly arrived: then the page's script is waiting
// on it, and the rest comes first.
TEST_F(SocketBridgeTest, ReadingTakesItsTurnWithTheWindowUnlessAFrameIsArriving)
{
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    std::string claim = newClaim();
    bridge.pageClaimed(claim);
    RawPage page(bridge.socketPath());
    ASSERT_TRUE(page.connected());
    page.send(WireProtocol::encode(MessageKind::Hello, WireProtocol::hello(configuration.token, claim).get()));
    ASSERT_TRUE(runHostUntil([&] { return bridge.hasPage(); }));
    while (g_main_context_iteration(nullptr, FALSE)) { }

    std::vector<std::string> order;
    auto idle = [&] {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) noexcept -> gboolean {
                static_cast<std::vector<std::string>*>(data)->push_back("window");
                return G_SOURCE_REMOVE;
            },
            &order, nullptr);
    };
    auto line = [&](const char* text) {
        return WireProtocol::encode(MessageKind::LogLine, WireProtocol::logLine(text).get());
    };
    Log::setHook([&](const std::string& logged) {
        if (logged.find("from the page ") != std::string::npos)
            order.push_back(logged.substr(logged.find("from the page ")));
        return false;
    });

    // A whole frame: one turn serves both.
    page.send(line("from the page 1"));
    idle();
    g_main_context_iteration(nullptr, FALSE);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::string> { "from the page 1", "window" }));

    // Half a frame: its rest is read ahead of the window, and then the turns are shared again.
    order.clear();
    std::string frame = line("from the page 2");
    page.send(frame.substr(0, frame.size() / 2));
    ASSERT_TRUE(runHostUntil([&] { return !g_main_context_pending(nullptr); }));
    page.send(frame.substr(frame.size() / 2));
    idle();
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(order, (std::vector<std::string> { "from the page 2" }));
    page.send(line("from the page 3"));
    g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(order.size(), 3u);
    std::sort(order.begin() + 1, order.end());
    EXPECT_EQ(order, (std::vector<std::string> { "from the page 2", "from the page 3", "window" }));
    Log::setHook(nullptr);
}

// A socket that fails under the host ends the connection with a reason in the log, and the
// page's pending call fails rather than waiting for ever.
TEST_F(SocketBridgeTest, FailedSocketClosesTheConnectionWithAReason)
{
    bridge.methods().bind("isDebugMode", [](MethodCall&) { return Value(true); });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    std::string claim = newClaim();
    bridge.pageClaimed(claim);
    {
        RawPage page(bridge.socketPath());
        page.send(WireProtocol::encode(MessageKind::Hello, WireProtocol::hello(configuration.token, claim).get())
            + WireProtocol::encode(
                MessageKind::Call, WireProtocol::call(1, index("isDebugMode"), g_variant_new("()")).get()));
        ASSERT_TRUE(runHostUntil([&] { return bridge.hasPage(); }));
        runHostUntil([] { return !g_main_context_pending(nullptr); });
        // Closed with the host's answer unread: the host's next read fails.
        page.send(std::string("\x40\0\0\0", 4));
    }
    ASSERT_TRUE(runHostUntil([&] { return bridge.connectionCount() == 0; }));
    EXPECT_TRUE(log.contains("reading from the page agent failed: Connection reset by peer"));
}

} // namespace
