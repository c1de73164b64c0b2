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
    // it (a modal window's loop runs above the pause's).
    virtual void pauseUntil(std::chrono::steady_clock::time_point end) = 0;
};

// Sleeps; for callers without an event loop of their own.
class SleepingPause final : public Pause {
public:
    void pauseUntil(std::chrono::steady_clock::time_point end) override;
};

}  // namespace textrel
