// The host's socket end on this thread's main loop, with a page end on a plain socket.
#include "BridgeTestSupport.h"

#include "bridge/SocketTransport.h"
#include "script/MethodDispatcher.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr const char* s_claim = "00112233445566778899aabbccddeeff";

std::string frame(MessageKind kind, GRefPtr<GVariant> payload)
{
    return WireProtocol::encode(kind, payload.get());
}

void sendAll(int fd, const std::string& bytes)
{
    for (size_t offset = 0; offset < bytes.size();) {
        ssize_t sent = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        offset += static_cast<size_t>(sent);
    }
}

// A page that calls without pause is answered call after call without the main loop's sleep in
// between, yet the window's own sources still get their turns. A long gap keeps the run going
// for as long as calls come, so only the run's own limit can hand the loop back.
TEST(SocketTransportTest, CallsWithoutPauseLeaveTheWindowItsTurns)
{
    CapturedLog log;
    MethodDispatcher dispatcher;
    dispatcher.bind("isDebugMode", [](MethodCall&) { return Value(true); });
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    auto transport = std::make_unique<SocketTransport>(ends[0], 1s);
    auto* transportPointer = transport.get();
    auto connection = std::make_shared<HostConnection>(dispatcher, "secret-token", std::move(transport), nullptr);
    transportPointer->attach(connection);
    int page = ends[1];
    sendAll(page, frame(MessageKind::Hello, WireProtocol::hello("secret-token", s_claim)));

    // Calls back to back, each sent without waiting for the answer before it, for up to five
    // seconds; the answers are left unread (the host keeps them for the page).
    std::atomic<bool> stop { false };
    std::atomic<bool> finished { false };
    std::thread writer([&] {
        auto until = std::chrono::steady_clock::now() + 5s;
        auto method = static_cast<uint16_t>(*MethodTable::indexOf("isDebugMode"));
        for (uint32_t sequence = 1; !stop && std::chrono::steady_clock::now() < until; ++sequence)
            sendAll(page, frame(MessageKind::Call, WireProtocol::call(sequence, method, g_variant_new("()"))));
        finished = true;
    });

    int ticks = 0;
    GRefPtr<GSource> timer = adoptGRef(g_timeout_source_new(1));
    g_source_set_callback(
        timer.get(),
        [](gpointer data) noexcept -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &ticks, nullptr);
    g_source_attach(timer.get(), nullptr);
    // Blocking turns, as the host's own loop takes them.
    while (ticks < 20 && !finished)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_FALSE(finished) << "the timer waited until the page stopped calling";
    EXPECT_TRUE(connection->isOpen());
    stop = true;
    // Wakes the writer if a full socket holds it.
    shutdown(page, SHUT_RDWR);
    writer.join();
    close(page);
    g_source_destroy(timer.get());
    connection->close("");
}

} // namespace
