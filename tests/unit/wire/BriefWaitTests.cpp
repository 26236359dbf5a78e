/*
 * Exercises a receive that waits for a limited time on one end of a connected local socket pair.
 * The tests play the other end: bytes written beforehand, an end that is closed, silence, and a
 * thread that answers during the wait. Results follow recv: a byte count, 0 at the end of the
 * stream, or -1 with errno set.
 */
#include "wire/BriefWait.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Owns both descriptors. A test that closes one itself has to leave -1 in its place, or the
// destructor would close that number a second time.
struct SocketPair {
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair()
    {
        for (int fd : fds) {
            if (fd >= 0)
                close(fd);
        }
    }
    int fds[2] { -1, -1 };
};

TEST(ReceiveBriefly, ReturnsWhatIsAlreadyThere)
{
    SocketPair pair;
    ASSERT_EQ(write(pair.fds[1], "frame", 5), 5);
    char buffer[16] = {};
    // With no time to wait at all, bytes already queued still have to be returned.
    EXPECT_EQ(receiveBriefly(pair.fds[0], buffer, sizeof buffer, 0us), 5);
    EXPECT_EQ(std::string(buffer, 5), "frame");
}

TEST(ReceiveBriefly, ReportsTheEndOfTheStreamAndFailuresAsRecvDoes)
{
    SocketPair pair;
    close(std::exchange(pair.fds[1], -1));
    char buffer[16];
    EXPECT_EQ(receiveBriefly(pair.fds[0], buffer, sizeof buffer, 1s), 0);

    // Not a socket: the failure comes back at once with its own errno, not as "nothing yet".
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Cleared first, so that the value checked below was set by this call.
    errno = 0;
    EXPECT_EQ(receiveBriefly(pipeFds[0], buffer, sizeof buffer, 1s), -1);
    EXPECT_EQ(errno, ENOTSOCK);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(ReceiveBriefly, NothingInTimeIsEAGAINAndLeavesTheSocketBlocking)
{
    SocketPair pair;
    char buffer[16];
    errno = 0;
    EXPECT_EQ(receiveBriefly(pair.fds[0], buffer, sizeof buffer, 200us), -1);
    EXPECT_EQ(errno, EAGAIN);
    // The descriptor's own mode is untouched: only this read was non-blocking.
    EXPECT_FALSE(fcntl(pair.fds[0], F_GETFL) & O_NONBLOCK);
}

TEST(ReceiveBriefly, HearsAPeerThatAnswersWhileItWaits)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    // The mask holds the processors this thread may run on, which can be fewer than the machine
    // has.
    if (CPU_COUNT(&set) < 2)
        GTEST_SKIP() << "on one processor it reads once and returns";
    SocketPair pair;
    std::thread peer([&] {
        char call;
        // Answers once it has the call: the answer cannot be there before the wait begins.
        if (read(pair.fds[1], &call, 1) == 1) {
            EXPECT_EQ(write(pair.fds[1], "answer", 6), 6);
        }
    });
    ASSERT_EQ(write(pair.fds[0], "c", 1), 1);
    char buffer[16] = {};
    ssize_t count = receiveBriefly(pair.fds[0], buffer, sizeof buffer, 60s);
    // Joined before the assertion that follows: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    peer.join();
    ASSERT_GT(count, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "answer");
}

} // namespace
