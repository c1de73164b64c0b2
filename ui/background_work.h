#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <thread>

namespace textrel::ui {

// Work done on a thread of its own, such as the reading of a large address
// book, so that the window goes on handling its events; what follows it runs
// on the window's thread, through its event loop. One at a time.
class BackgroundWork {
public:
    BackgroundWork() = default;
    // Waits for work under way; what would have followed it does not run,
    // whether `context` goes with it or stays.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs work() on a new thread, then done() on the thread of `context`
    // (which must outlive this), unless `context` is gone by then. work()
    // must touch nothing the window's thread uses meanwhile.
    void start(QObject* context, std::function<void()> work, std::function<void()> done);
    // From start() until done() has run.
    bool running() const { return m_running; }
    // Until done() has run, handling events meanwhile: the caller keeps the
    // window busy, not frozen.
    void wait();

private:
    std::thread m_thread;
    bool m_running = false;
    // False once this is gone, for what was posted to a context that stays.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace textrel::ui
