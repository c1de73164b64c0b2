#pragma once

#include <QList>

#include "core/net/socket_waiter.h"
#include "core/system/pause.h"

class QEventLoop;

namespace textrel::ui {

// Waits for a socket inside a local Qt event loop, so the windows keep handling
// their events during a post. It wakes on the socket's readiness (a socket
// notifier) or at the deadline (a single-shot timer), never on a fixed tick.
// The pauses of a wait for the history's lock run in such a loop as well.
class QtSocketWaiter final : public SocketWaiter, public Pause {
public:
    QtSocketWaiter() = default;
    QtSocketWaiter(const QtSocketWaiter&) = delete;
    QtSocketWaiter& operator=(const QtSocketWaiter&) = delete;

    WaitResult wait(int fd, SocketEvent event,
                    std::chrono::steady_clock::time_point deadline) override;
    // Once cancelled, pauses sleep: a delivered message is still recorded
    // before the program ends, and no event of a closing window runs.
    void pauseUntil(std::chrono::steady_clock::time_point end) override;

    // Ends the current wait with Cancelled; later waits return Cancelled at
    // once until reset().
    void cancel();
    void reset() { m_cancelled = false; }
    bool cancelled() const { return m_cancelled; }

private:
    QList<QEventLoop*> m_loops;  // the waits in progress, innermost last
    bool m_cancelled = false;
};

}  // namespace textrel::ui
