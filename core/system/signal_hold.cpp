#include "core/system/signal_hold.h"

#include <signal.h>
#include <time.h>

#include <array>
#include <atomic>

namespace textrel {
namespace {

constexpr std::array<int, 3> kHeld = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler, so a lock-free atomic: all that a handler may touch.
std::atomic<int> heldCount{0};
static_assert(std::atomic<int>::is_always_lock_free);

// What each signal did before the hold; `installed` where the hold took it over.
std::array<struct sigaction, kHeld.size()> before{};
std::array<bool, kHeld.size()> installed{};

extern "C" void countSignal(int) {
    heldCount.fetch_add(1);
}

}  // namespace

SignalHold::~SignalHold() {
    if (!m_holding) {
        return;
    }
    for (std::size_t i = 0; i < kHeld.size(); ++i) {
        if (installed[i]) {
            ::sigaction(kHeld[i], &before[i], nullptr);
            installed[i] = false;
        }
    }
}

void SignalHold::hold() {
    if (m_holding) {
        return;
    }
    m_holding = true;
    heldCount = 0;
    struct sigaction counting {};
    counting.sa_handler = countSignal;
    // The calls a signal interrupts go on (a save's write, its fsync); only
    // the sleeps of a pause end early, which they do whatever the flag.
    counting.sa_flags = SA_RESTART;
    sigemptyset(&counting.sa_mask);
    for (const int signal : kHeld) {
        sigaddset(&counting.sa_mask, signal);
    }
    for (std::size_t i = 0; i < kHeld.size(); ++i) {
        if (::sigaction(kHeld[i], nullptr, &before[i]) != 0) {
            continue;
        }
        // An ignored signal was the caller's choice (nohup, a background job).
        if ((before[i].sa_flags & SA_SIGINFO) == 0 && before[i].sa_handler == SIG_IGN) {
            continue;
        }
        installed[i] = ::sigaction(kHeld[i], &counting, nullptr) == 0;
    }
}

int SignalHold::count() const {
    return m_holding ? heldCount.load() : 0;
}

void SignalHold::pauseUntil(std::chrono::steady_clock::time_point end) {
    using namespace std::chrono;
    const auto left = end - steady_clock::now();
    if (left <= steady_clock::duration::zero()) {
        return;
    }
    const auto seconds = duration_cast<std::chrono::seconds>(left);
    const timespec span{static_cast<time_t>(seconds.count()),
                        static_cast<long>(duration_cast<nanoseconds>(left - seconds).count())};
    // A signal ends the sleep (EINTR), so that a second one gives up at once
    // rather than after the pause.
    ::nanosleep(&span, nullptr);
}

bool SignalHold::givenUp() const {
    return count() >= 2;
}

}  // namespace textrel
