#pragma once

#include <chrono>

namespace textrel {

// How a wait with nothing to watch spends its time, such as the tries for a
// lock that another process holds. The caller supplies one that keeps its own
// events flowing (the windows run their event loop); the others sleep.
class Pause {
public:
    virtual ~Pause() = default;

    // Returns once `end` has passed; later when the caller's own events kept
    // it (a modal window's loop runs above the pause's), earlier for a signal.
    virtual void pauseUntil(std::chrono::steady_clock::time_point end) = 0;

    // Whether the caller has given the wait up (textrel-send: a second signal
    // while a delivered message waits for its record); the wait then ends
    // at once, with that reason.
    virtual bool givenUp() const { return false; }
};

// Sleeps; for callers without an event loop of their own.
class SleepingPause final : public Pause {
public:
    void pauseUntil(std::chrono::steady_clock::time_point end) override;
};

}  // namespace textrel
