#include "ui/qt_socket_waiter.h"

#include <poll.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <thread>
#include <utility>

namespace textrel::ui {

namespace {

using Clock = std::chrono::steady_clock;

bool readyNow(int fd, SocketEvent event) {
    pollfd pfd{};
    pfd.fd = fd;
    pfd.events = event == SocketEvent::Readable ? POLLIN : POLLOUT;
    return ::poll(&pfd, 1, 0) > 0;  // errors and hang-ups count as ready
}

// Whole milliseconds until the deadline, rounded up so the timer never fires
// before it, and small enough for QTimer.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

}  // namespace

WaitResult QtSocketWaiter::wait(int fd, SocketEvent event, Clock::time_point deadline) {
    if (m_cancelled) {
        return WaitResult::Cancelled;
    }
    if (readyNow(fd, event)) {
        return WaitResult::Ready;
    }
    if (Clock::now() >= deadline) {
        return WaitResult::TimedOut;
    }

    QEventLoop loop;
    // Left as Cancelled when the loop ends for another reason: the
    // application quitting ends every running event loop.
    WaitResult result = WaitResult::Cancelled;
    // A modal window opened meanwhile runs its own loop above this one, so
    // both wake-ups can come before exec() returns; the first one counts.
    bool settled = false;

    QSocketNotifier notifier(static_cast<qintptr>(fd), event == SocketEvent::Readable
                                                           ? QSocketNotifier::Read
                                                           : QSocketNotifier::Write);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        notifier.setEnabled(false);
        if (!settled) {
            settled = true;
            result = WaitResult::Ready;
        }
        loop.quit();
    });

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (settled) {
            return;
        }
        if (Clock::now() < deadline) {
            timer.start(std::max(1, millisecondsUntil(deadline)));
            return;
        }
        settled = true;
        result = WaitResult::TimedOut;
        loop.quit();
    });
    timer.start(std::max(1, millisecondsUntil(deadline)));

    m_loops.append(&loop);
    loop.exec();
    m_loops.removeOne(&loop);

    if (m_cancelled) {
        return WaitResult::Cancelled;
    }
    // A modal window's loop may have kept this one from returning until long
    // after the deadline; what lies in the socket by then is the reader's
    // to take, not the waiter's to report.
    return result;
}

void QtSocketWaiter::pauseUntil(Clock::time_point end) {
    if (m_cancelled) {
        std::this_thread::sleep_until(end);
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (Clock::now() < end) {
            timer.start(std::max(1, millisecondsUntil(end)));
            return;
        }
        loop.quit();
    });
    timer.start(std::max(1, millisecondsUntil(end)));
    m_loops.append(&loop);
    loop.exec();
    m_loops.removeOne(&loop);
    // Cut short by a cancel: the rest of the pause is slept.
    if (Clock::now() < end) {
        std::this_thread::sleep_until(end);
    }
}

void QtSocketWaiter::cancel() {
    m_cancelled = true;
    for (QEventLoop* loop : std::as_const(m_loops)) {
        loop->quit();
    }
}

}  // namespace textrel::ui
