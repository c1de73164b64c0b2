#pragma once

// The outbox's runner on a thread of its own, for the outbox window: its
// posts, its waits for a gateway's pause and its writes to the journal and
// the history never hold the window's event loop, and the main window's
// sends, which wait in nested event loops of their own, never wait behind
// them, nor they behind a send. The runner gets an HTTP client of its own;
// nothing of the thread is shared with the main window's. What it does comes
// to the window through queued signals, on the window's thread.

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/files/history_file.h"
#include "core/net/http_client.h"
#include "core/net/proxy_config.h"
#include "core/outbox/outbox_runner.h"
#include "core/outbox/outbox_state.h"
#include "core/settings/gateway_settings.h"
#include "core/system/wall_clock.h"

namespace textrel::ui {

// What one run posts by, read on the window's thread when it starts.
struct OutboxRunSetup {
    std::filesystem::path outbox;
    std::filesystem::path history;
    std::chrono::milliseconds historyLockWait = kHistoryLockWait;
    GatewaySettings settings;
    ProxyConfig proxy;
    HttpLimits limits;
    WallClock clock;
};

// How a run ended.
struct OutboxRunOutcome {
    OutboxRunEnd::How how = OutboxRunEnd::How::Done;
    std::string reason;   // a setting, a refused file: why
    std::string failure;  // the outbox could not be read or written: why
};

class OutboxRunnerThread final : public QObject {
    Q_OBJECT
public:
    explicit OutboxRunnerThread(QObject* parent = nullptr);
    // Ends the run as cancel() does, and waits for it: a delivered part is
    // still recorded.
    ~OutboxRunnerThread() override;
    OutboxRunnerThread(const OutboxRunnerThread&) = delete;
    OutboxRunnerThread& operator=(const OutboxRunnerThread&) = delete;

    // Whether a run is under way (until finished() has been sent).
    bool running() const { return m_running; }

    // Runs every part of the outbox that may go, waiting for retries, until
    // none may go without the user. Under way, the run goes on and looks
    // again at once, so that a part queued meanwhile goes now.
    void start(OutboxRunSetup setup);
    // Ends the run before its next part; the part under way goes on.
    void stop();
    // Also cancels the post under way, as a closing window does: a part
    // whose request went is unknown.
    void cancel();

Q_SIGNALS:
    // A part came to a new state; the outbox after it.
    void changed(const std::shared_ptr<const textrel::OutboxState>& state);
    // Another program (textrel-send) holds the runner lock: the run waits.
    void waitingForRunner(bool waiting);
    void finished(const textrel::ui::OutboxRunOutcome& outcome);

private:
    class Waiter;
    class WakeablePause;
    class Progress;

    void body(OutboxRunSetup setup, std::uint64_t generation);
    // Whether another runner holds the runner lock now.
    bool anotherRunner(const OutboxFile& outbox) const;
    void tellChanged(const OutboxState& state);
    void join();

    std::unique_ptr<Waiter> m_waiter;
    std::unique_ptr<WakeablePause> m_pause;
    std::thread m_thread;
    bool m_running = false;
    std::uint64_t m_generation = 0;  // of the run whose finished() counts

    // Shared with the thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;   // something new may go: the run looks again
    bool m_ending = false;  // the run has ended; a new start needs a new thread
    std::atomic<bool> m_stop{false};
};

}  // namespace textrel::ui
