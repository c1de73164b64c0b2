// The waiter for callers without an event loop (textrel-send): it wakes on
// readiness or at the deadline, and reports nothing else. The windows' own
// waiter is tested with them (tests/gui).
#include "core/net/socket_waiter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace textrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PollWaiterTest : public ::testing::Test {
protected:
    PollWaiterTest() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair), 0); }
    ~PollWaiterTest() override {
        ::close(m_pair[0]);
        if (m_pair[1] >= 0)
            ::close(m_pair[1]);
    }

    int m_pair[2] = {-1, -1};
    PollWaiter m_waiter;
};

TEST_F(PollWaiterTest, ReadyTimedOutAndWokenByData) {
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Writable, Clock::now() + 1s),
              WaitResult::Ready);
    const auto start = Clock::now();
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Readable, start + 50ms), WaitResult::TimedOut);
    EXPECT_GE(Clock::now() - start, 50ms);
    // A deadline already past ends at once.
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Readable, Clock::now() - 1s),
              WaitResult::TimedOut);

    std::thread writer([this] {
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(::write(m_pair[1], "x", 1), 1);
    });
    const auto woken = Clock::now();
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Readable, woken + 5s), WaitResult::Ready);
    EXPECT_LT(Clock::now() - woken, 2s);
    writer.join();
}

TEST_F(PollWaiterTest, AHangUpCountsAsReady) {
    ::close(m_pair[1]);
    m_pair[1] = -1;
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Readable, Clock::now() + 5s),
              WaitResult::Ready);
}

}  // namespace
}  // namespace textrel
