// The agent's end of the socket against a listening socket that plays the host.
#include "page/AgentConnection.h"

#include "page/engine/PageLog.h"
#include "util/Boundary.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Agent and host both live on the test's thread: the connection under test is one end, and the
// accepted descriptor, written to directly, is the other.
class AgentConnectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = g_dir_make_tmp("px-agent-XXXXXX", nullptr);
        ASSERT_NE(folder, nullptr);
        path = std::string(folder) + "/socket";
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The extra byte copies the terminating NUL of the path.
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        // The sink captures the fixture, so TearDown must remove it before the fixture is
        // destroyed.
        setPageLogSink([this](std::string line) { log.push_back(std::move(line)); });
        reportBoundaryFailuresToPageLog();
    }

    void TearDown() override
    {
        setBoundaryReporter(nullptr);
        setPageLogSink(nullptr);
        if (host >= 0)
            close(host);
        close(listener);
        unlink(path.c_str());
        rmdir(folder);
        g_free(folder);
    }

    // Opening can finish before accept is called, because the kernel completes the connection from
    // the listen queue. That lets one thread play both sides.
    void connect(AgentConnection& connection)
    {
        std::string error;
        ASSERT_TRUE(connection.open(path, std::string(32, 'a'), std::string(32, 'b'), error)) << error;
        host = accept(listener, nullptr, nullptr);
        ASSERT_GE(host, 0);
    }

    void sendFromHost(MessageKind kind, GVariant* payload)
    {
        std::string frame = WireProtocol::encode(kind, payload);
        ASSERT_EQ(write(host, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }

    // Turns the default main context until the condition holds, or gives up after five seconds.
    // The iteration doesn't block, so the deadline is checked even when no event arrives, and the
    // short sleep keeps the loop from spinning.
    static bool runUntil(const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(200);
        }
        return true;
    }

    bool logged(const std::string& text) const
    {
        return std::any_of(log.begin(), log.end(), [&](auto& line) { return line.find(text) != std::string::npos; });
    }

    char* folder { nullptr };
    std::string path;
    int listener { -1 };
    int host { -1 };
    std::vector<std::string> log;
};

TEST_F(AgentConnectionTest, AFailureWhileReadingEndsTheConnectionWithAReason)
{
    AgentConnection connection;
    connect(connection);
    int handled = 0;
    connection.watch([&](std::vector<Action>&) {
        // Counted before the throw, so the test can tell that the handler was reached, then wait
        // separately for the connection to close.
        ++handled;
        throw std::runtime_error("no memory for the actions");
    });
    std::vector<Action> actions { Action::releaseCallback(1) };
    sendFromHost(MessageKind::OneWay, WireProtocol::oneWay(actions).get());

    ASSERT_TRUE(runUntil([&] { return handled > 0; }));
    ASSERT_TRUE(runUntil([&] { return !connection.isOpen(); })) << "the connection reads on after the failure";
    // The exception's own text follows the prefix, which shows that the reason isn't lost on its
    // way to the log.
    EXPECT_TRUE(logged("Reading from the host failed: no memory for the actions"));

    // The page's next call fails at once instead of waiting on a connection nobody reads.
    auto reply = connection.call(0, g_variant_new_tuple(nullptr, 0));
    EXPECT_FALSE(reply.delivered);
    EXPECT_EQ(reply.failure, "the host connection is closed");
}

TEST_F(AgentConnectionTest, AOneWayMessageReadWithAReplyStillRuns)
{
    AgentConnection connection;
    connect(connection);
    int handled = 0;
    connection.watch([&](std::vector<Action>&) { ++handled; });
    // The host's answer to the first call and a command after it, in one piece: the agent reads
    // both at once, and the socket has nothing more to say.
    std::vector<Action> none;
    std::vector<Action> command { Action::runScript("pd.htmlApp.shutdown();", "quit") };
    // Both frames are in the socket before the call is made. The 1 ties the reply to the
    // connection's first call.
    std::string frames = WireProtocol::encode(MessageKind::Reply, WireProtocol::reply(1, Value(true), none).get())
        + WireProtocol::encode(MessageKind::OneWay, WireProtocol::oneWay(command).get());
    ASSERT_EQ(write(host, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));

    auto reply = connection.call(0, g_variant_new_tuple(nullptr, 0));
    ASSERT_TRUE(reply.delivered) << reply.failure;
    // No more bytes arrive to wake the connection, so the command already read along with the
    // reply must be run as the loop turns, or this wait times out.
    EXPECT_TRUE(runUntil([&] { return handled == 1; })) << "the command read with the reply never ran";
    EXPECT_TRUE(connection.isOpen());
}

} // namespace
