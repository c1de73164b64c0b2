#pragma once

#include <chrono>

#include "core/system/pause.h"

namespace textrel {

// Holds SIGINT, SIGTERM and SIGHUP over a stretch that a signal must not cut,
// such as from a request going out to the record of what it sent: from
// hold() on they are counted instead of ending the process. A signal that
// the process ignores (as under nohup) stays ignored. One hold at a time in
// a process; it lets go when destroyed, and what it counted ends nothing.
//
// As the pause of a wait with nothing to watch (the history's lock), it
// sleeps, wakes early for a signal, and gives the wait up at the second.
class SignalHold final : public Pause {
public:
    SignalHold() = default;
    ~SignalHold() override;
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

    // Counts the signals from now on; a second call changes nothing.
    void hold();
    bool holding() const { return m_holding; }

    // The signals counted since hold().
    int count() const;

    void pauseUntil(std::chrono::steady_clock::time_point end) override;
    bool givenUp() const override;

private:
    bool m_holding = false;
};

}  // namespace textrel
