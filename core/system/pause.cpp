/*
 * Puts the calling thread to sleep until a steady-clock moment.
 */
#include "core/system/pause.h"

#include <thread>

namespace textrel {

void SleepingPause::pauseUntil(std::chrono::steady_clock::time_point end) {
    std::this_thread::sleep_until(end);
}

}  // namespace textrel
