#include "core/system/signal_hold.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace textrel {
namespace {

using Clock = std::chrono::steady_clock;

extern "C" void testsOwnHandler(int) {}

// Each test leaves the three signals as it found them.
class SignalHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], nullptr, &m_before[i]);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &m_before[i], nullptr);
        }
    }

    static void set(int signal, void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        ::sigaction(signal, &action, nullptr);
    }
    static void (*handlerOf(int signal))(int) {
        struct sigaction action {};
        ::sigaction(signal, nullptr, &action);
        return action.sa_handler;
    }

    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> m_before{};
};

// Held signals are counted, the second gives the wait up, and afterwards
// each signal does what it did before; an ignored one is never counted.
TEST_F(SignalHoldTest, CountsWhatComesAndPutsBackWhatWasThere) {
    struct Case {
        const char* name;
        std::vector<int> raised;
        bool hupIgnored;
        int count;
        bool givenUp;
    };
    const Case cases[] = {
        {"nothing", {}, false, 0, false},
        {"SIGTERM", {SIGTERM}, false, 1, false},
        {"SIGTERM, then Ctrl+C", {SIGTERM, SIGINT}, false, 2, true},
        {"Ctrl+C three times", {SIGINT, SIGINT, SIGINT}, false, 3, true},
        {"SIGHUP twice, ignored", {SIGHUP, SIGHUP}, true, 0, false},
        {"SIGHUP ignored, SIGINT", {SIGHUP, SIGINT}, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(SIGINT, testsOwnHandler);
        set(SIGTERM, SIG_DFL);
        set(SIGHUP, c.hupIgnored ? SIG_IGN : SIG_DFL);
        {
            SignalHold hold;
            EXPECT_FALSE(hold.holding());
            hold.hold();
            hold.hold();  // changes nothing
            EXPECT_TRUE(hold.holding());
            for (const int signal : c.raised) {
                ASSERT_EQ(std::raise(signal), 0);
            }
            EXPECT_EQ(hold.count(), c.count);
            EXPECT_EQ(hold.givenUp(), c.givenUp);
        }
        EXPECT_EQ(handlerOf(SIGINT), testsOwnHandler);
        EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
        EXPECT_EQ(handlerOf(SIGHUP), c.hupIgnored ? SIG_IGN : SIG_DFL);
    }
}

// A hold that was never armed leaves the signals alone.
TEST_F(SignalHoldTest, UnarmedItTakesNothingOver) {
    set(SIGTERM, SIG_DFL);
    {
        const SignalHold hold;
        EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
        EXPECT_EQ(hold.count(), 0);
        EXPECT_FALSE(hold.givenUp());
    }
    EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
}

// A pause wakes for a signal, so that a second one gives a wait up at once,
// not after the pause.
TEST_F(SignalHoldTest, APauseEndsWhenASignalComes) {
    SignalHold hold;
    hold.hold();
    const pthread_t sleeper = ::pthread_self();
    std::thread sender([sleeper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::pthread_kill(sleeper, SIGINT);
    });
    const auto end = Clock::now() + std::chrono::seconds(30);
    hold.pauseUntil(end);
    EXPECT_LT(Clock::now(), end);
    sender.join();
    EXPECT_EQ(hold.count(), 1);
}

}  // namespace
}  // namespace textrel
