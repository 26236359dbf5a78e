// The real socket between the two ends: the host's bridge on this thread's main loop, the
// agent's connection on a thread of its own, as in a web process.
#include "BridgeTestSupport.h"

#include "bridge/HostBridge.h"
#include "page/AgentConnection.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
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
    template<typename T> bool runUntil(std::future<T>& future, std::chrono::milliseconds timeout = 10s)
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
            if (!connection.open(configuration.socketPath, configuration.token, error))
                seen.push_back("open failed: " + error);
            auto reply = connection.call(index("isDebugMode"), g_variant_new("()"));
            seen.push_back(reply.delivered && reply.result == Value(true) ? "debug true" : "debug wrong: " + reply.failure);
            auto withCallback = connection.call(index("getUserSelectedFile"), g_variant_new("(ub)", 1, TRUE));
            for (auto& action : withCallback.actions)
                seen.push_back("reply action " + std::to_string(int(action.kind)) + " " + action.description);
            firstCallDone.set_value();
            // The host now sends on its own: a command and the callback again, then its release.
            sentFuture.wait();
            connection.setOneWayHandler([&](std::vector<Action>& actions) {
                for (auto& action : actions)
                    seen.push_back("one-way " + std::to_string(int(action.kind)) + " " + action.text + action.description);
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
    EXPECT_EQ(result.get(), (std::vector<std::string> {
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
    auto page = std::async(std::launch::async, [&] {
        AgentConnection connection;
        std::string error;
        if (!connection.open(configuration.socketPath, configuration.token, error))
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
    bridge.methods().bind("isDebugMode", [&](MethodCall&) {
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
    sockaddr_un address { };
    address.sun_family = AF_UNIX;
    g_strlcpy(address.sun_path, configuration.socketPath.c_str(), sizeof address.sun_path);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string frames = WireProtocol::encode(MessageKind::Hello, WireProtocol::hello(configuration.token).get())
        + WireProtocol::encode(MessageKind::Call, WireProtocol::call(1, index("isDebugMode"), g_variant_new("()")).get());
    ASSERT_EQ(send(fd, frames.data(), frames.size(), 0), static_cast<ssize_t>(frames.size()));
    auto reply = std::async(std::launch::async, [&] {
        // Only once the call is being answered does the line follow.
        std::this_thread::sleep_for(50ms);
        std::string line = WireProtocol::encode(MessageKind::LogLine, WireProtocol::logLine("sent during the call").get());
        send(fd, line.data(), line.size(), 0);
        std::string received;
        char buffer[4096];
        while (received.size() < WireProtocol::headerSize
            || received.size() < WireProtocol::headerSize + (static_cast<uint8_t>(received[0]) | static_cast<uint8_t>(received[1]) << 8)) {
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

TEST_F(SocketBridgeTest, CommandsGoToThePageThatCallsNotToALaterSilentConnection)
{
    bridge.methods().bind("isDebugMode", [](MethodCall&) { return Value(false); });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    int authenticated = 0;
    bridge.setConnectionObserver([&] { ++authenticated; });
    auto runHostUntil = [&](const std::function<bool()>& condition) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, FALSE);
        return condition();
    };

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
            connection.open(configuration.socketPath, configuration.token, error);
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
    // A second web process that never calls, such as one without the bundle's page.
    AgentConnection silent;
    std::string error;
    ASSERT_TRUE(silent.open(configuration.socketPath, configuration.token, error)) << error;
    ASSERT_TRUE(runHostUntil([&] { return authenticated == 2; }));

    bridge.runScript("pd.htmlApp.ShowPreferences();", "Show preferences");
    commandSent.set_value();
    ASSERT_TRUE(runUntil(page));
    EXPECT_EQ(page.get(), (std::vector<std::string> { "pd.htmlApp.ShowPreferences();" }));
}

TEST_F(SocketBridgeTest, WrongTokenIsTurnedAwayAndTheHostGoesOn)
{
    bridge.methods().bind("isDebugMode", [](MethodCall&) { return Value(true); });
    auto configuration = bridge.agentConfiguration("/html", "/strings");
    auto attempt = [&](std::string token) {
        return std::async(std::launch::async, [path = configuration.socketPath, token] {
            AgentConnection connection;
            std::string error;
            connection.open(path, token, error);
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

    std::promise<void> retired;
    auto retiredFuture = retired.get_future();
    auto agent = std::async(std::launch::async, [&] {
        AgentConnection connection;
        std::string error;
        connection.open(configuration.socketPath, configuration.token, error);
        retiredFuture.wait();
        return connection.call(7, g_variant_new("()")).delivered;
    });
    bool authenticated = false;
    bridge.setConnectionObserver([&] { authenticated = true; });
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!authenticated && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(authenticated);
    EXPECT_TRUE(bridge.hasPage());
    bridge.retireConnections();
    EXPECT_FALSE(bridge.hasPage());
    EXPECT_EQ(bridge.connectionCount(), 0u);
    retired.set_value();
    ASSERT_TRUE(runUntil(agent));
    EXPECT_FALSE(agent.get());
}

} // namespace
