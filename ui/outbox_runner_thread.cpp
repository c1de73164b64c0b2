#include "ui/outbox_runner_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "core/files/data_place.h"
#include "core/net/socket_waiter.h"
#include "core/system/pause.h"

namespace textrel::ui {

namespace {

using Clock = std::chrono::steady_clock;

// How often a run that waits for another runner looks again.
constexpr std::chrono::milliseconds kRunnerLookEvery{200};

// What the window's list shows of the outbox, to tell whether a look at
// another runner's work changed anything.
std::uint64_t signatureOf(const OutboxState& state) {
    std::uint64_t signature = state.parts().size();
    for (const auto& [id, part] : state.parts()) {
        signature = signature * 1'000'003 + id * 31 + static_cast<std::uint64_t>(part.state) * 7 +
                    static_cast<std::uint64_t>(part.changed);
    }
    return signature;
}

}  // namespace

// poll() on the socket and on a descriptor that cancel() makes readable, so
// that a closing window can end a post's wait from its own thread.
class OutboxRunnerThread::Waiter final : public SocketWaiter {
public:
    Waiter() : m_cancel(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Waiter() override {
        if (m_cancel >= 0) {
            ::close(m_cancel);
        }
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    WaitResult wait(int fd, SocketEvent event, Clock::time_point deadline) override {
        pollfd fds[2] = {
            {fd, static_cast<short>(event == SocketEvent::Readable ? POLLIN : POLLOUT), 0},
            {m_cancel, POLLIN, 0},  // ignored by poll() when it could not be made
        };
        for (;;) {
            if (m_cancelled) {
                return WaitResult::Cancelled;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            const int timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
            const int n = ::poll(fds, 2, timeout);
            if (n > 0) {
                return fds[1].revents != 0 ? WaitResult::Cancelled : WaitResult::Ready;
            }
            if (n < 0 && errno != EINTR) {
                return WaitResult::Ready;  // the next call reports the error
            }
            if (n == 0 && Clock::now() >= deadline) {
                return WaitResult::TimedOut;
            }
        }
    }

    // Ends the current wait with Cancelled; later ones return Cancelled at
    // once until reset().
    void cancel() {
        m_cancelled = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_cancel, &one, sizeof one);
    }
    void reset() {
        m_cancelled = false;
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_cancel, &count, sizeof count);
    }

private:
    int m_cancel = -1;
    std::atomic<bool> m_cancelled{false};
};

// The runner's waits for a gateway's pause and a retry: a new part queued,
// or a stop, ends them early, and the runner looks again.
class OutboxRunnerThread::WakeablePause final : public Pause {
public:
    explicit WakeablePause(OutboxRunnerThread& thread) : m_thread(thread) {}

    void pauseUntil(Clock::time_point end) override {
        std::unique_lock lock(m_thread.m_mutex);
        m_thread.m_wake.wait_until(lock, end,
                                   [this] { return m_thread.m_woken || m_thread.m_stop; });
        m_thread.m_woken = false;
    }

private:
    OutboxRunnerThread& m_thread;
};

class OutboxRunnerThread::Progress final : public OutboxProgress {
public:
    explicit Progress(OutboxRunnerThread& thread) : m_thread(thread) {}

    void partChanged(const OutboxState& state, const OutboxPart&) override {
        m_thread.tellChanged(state);
    }
    bool stopping() override { return m_thread.m_stop; }

private:
    OutboxRunnerThread& m_thread;
};

OutboxRunnerThread::OutboxRunnerThread(QObject* parent)
    : QObject(parent),
      m_waiter(std::make_unique<Waiter>()),
      m_pause(std::make_unique<WakeablePause>(*this)) {}

OutboxRunnerThread::~OutboxRunnerThread() {
    cancel();
    join();
}

void OutboxRunnerThread::start(OutboxRunSetup setup) {
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable() && !m_ending) {
            // The run goes on, and looks again at once.
            m_stop = false;
            m_woken = true;
            m_wake.notify_all();
            return;
        }
    }
    join();
    m_stop = false;
    m_woken = false;
    m_ending = false;
    m_waiter->reset();
    m_running = true;
    const std::uint64_t generation = ++m_generation;
    m_thread = std::thread([this, setup = std::move(setup), generation]() mutable {
        body(std::move(setup), generation);
    });
}

void OutboxRunnerThread::stop() {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
}

void OutboxRunnerThread::cancel() {
    stop();
    m_waiter->cancel();
}

void OutboxRunnerThread::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void OutboxRunnerThread::tellChanged(const OutboxState& state) {
    auto shared = std::make_shared<const OutboxState>(state);
    QMetaObject::invokeMethod(
        this, [this, shared = std::move(shared)] { Q_EMIT changed(shared); }, Qt::QueuedConnection);
}

bool OutboxRunnerThread::anotherRunner(const OutboxFile& outbox) const {
    try {
        outbox.lockRunner(std::chrono::milliseconds(0));
        return false;
    } catch (const UntrustedFileError&) {
        throw;
    } catch (const FileError& busy) {
        if (busy.code().value() != EWOULDBLOCK) {
            throw;
        }
        return true;
    }
}

void OutboxRunnerThread::body(OutboxRunSetup setup, std::uint64_t generation) {
    OutboxRunOutcome outcome;
    try {
        HttpClient client(setup.limits, setup.clock);
        client.setWaiter(m_waiter.get());
        client.setProxy(std::move(setup.proxy));
        ClientPartPoster poster(client, setup.settings);
        // Nothing on this thread has events to keep flowing: the locks'
        // waits sleep, and a cancel still lets a delivered part be recorded.
        SleepingPause sleeping;
        HistoryFile history(setup.history, setup.historyLockWait, &sleeping);
        OutboxFile outbox(setup.outbox, kOutboxLockWait, &sleeping);
        OutboxTiming timing = OutboxTiming::of(setup.settings);
        // Another runner's lock is not waited for inside the run, where a
        // stop could not end the wait and the window could not say why it
        // waits: the run ends at once, and waits below.
        timing.runnerLockWait = std::chrono::milliseconds(0);
        OutboxRunner runner(outbox, poster, history, *m_pause, setup.clock, timing);
        Progress progress(*this);
        bool lockWasFree = false;
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                m_woken = false;
            }
            OutboxRunEnd end;
            try {
                end = runner.run({{}, true}, &progress);
            } catch (const UntrustedFileError&) {
                throw;
            } catch (const FileError& busy) {
                if (busy.code().value() != EWOULDBLOCK) {
                    throw;
                }
                if (!anotherRunner(outbox)) {
                    // Free now: the other runner let go meanwhile, once;
                    // twice, it is the journal's lock, held past its wait.
                    if (std::exchange(lockWasFree, true)) {
                        throw;
                    }
                    continue;
                }
                lockWasFree = false;
                QMetaObject::invokeMethod(
                    this, [this] { Q_EMIT waitingForRunner(true); }, Qt::QueuedConnection);
                // What the other runner does shows meanwhile.
                std::uint64_t shown = 0;
                while (!m_stop && anotherRunner(outbox)) {
                    const OutboxState now = outbox.read();
                    if (const std::uint64_t signature = signatureOf(now); signature != shown) {
                        shown = signature;
                        tellChanged(now);
                    }
                    m_pause->pauseUntil(Clock::now() + kRunnerLookEvery);
                }
                QMetaObject::invokeMethod(
                    this, [this] { Q_EMIT waitingForRunner(false); }, Qt::QueuedConnection);
                continue;
            }
            lockWasFree = false;
            std::lock_guard lock(m_mutex);
            // Started again meanwhile: the run goes on.
            const bool again = !m_stop && (end.how == OutboxRunEnd::How::Stopped ||
                                           (end.how == OutboxRunEnd::How::Done && m_woken));
            if (!again) {
                m_ending = true;  // with the check, so that no start falls between
                outcome.how = end.how;
                outcome.reason = std::move(end.reason);
                break;
            }
        }
    } catch (const UntrustedFileError& refused) {
        outcome.how = OutboxRunEnd::How::FileRefused;
        outcome.reason = refused.what();
    } catch (const std::exception& failure) {
        outcome.failure = failure.what();
    }
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this, outcome = std::move(outcome), generation] {
            if (generation != m_generation) {
                return;  // a run started since has taken its place
            }
            join();
            m_running = false;
            Q_EMIT finished(outcome);
        },
        Qt::QueuedConnection);
}

}  // namespace textrel::ui
