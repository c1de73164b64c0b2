#pragma once

#include <chrono>

namespace textrel {

enum class SocketEvent { Readable, Writable };
enum class WaitResult { Ready, TimedOut, Cancelled };

// How a blocking post waits for its socket. The caller supplies one that keeps
// its own events flowing (the windows run their event loop); the post wakes on
// readiness, not on a fixed tick.
class SocketWaiter {
public:
    virtual ~SocketWaiter() = default;

    // Returns Ready when fd is ready for the event (or has an error or hang-up
    // pending), TimedOut once the deadline has passed, Cancelled when the
    // caller gave up on the post (for example because the program is closing).
    virtual WaitResult wait(int fd, SocketEvent event,
                            std::chrono::steady_clock::time_point deadline) = 0;
};

// Waits with poll(); for callers without an event loop of their own.
class PollWaiter final : public SocketWaiter {
public:
    WaitResult wait(int fd, SocketEvent event,
                    std::chrono::steady_clock::time_point deadline) override;
};

}  // namespace textrel
