#include "ui/background_work.h"

#include <QEventLoop>
#include <QMetaObject>
#include <system_error>
#include <utility>

namespace textrel::ui {

BackgroundWork::~BackgroundWork() {
    *m_alive = false;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void BackgroundWork::start(QObject* context, std::function<void()> work,
                           std::function<void()> done) {
    if (m_thread.joinable()) {
        m_thread.join();  // the one before, whose done() has run
    }
    m_running = true;
    try {
        m_thread = std::thread([this, context, work, done, alive = m_alive] {
            work();
            // Posted to the window's thread; dropped with `context` if it goes.
            QMetaObject::invokeMethod(
                context,
                [this, done, alive] {
                    if (!*alive) {
                        return;  // its owner went first
                    }
                    m_thread.join();
                    m_running = false;
                    done();
                },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the work is done here, as it was before.
        work();
        m_running = false;
        done();
    }
}

void BackgroundWork::wait() {
    QEventLoop loop;
    while (m_running) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace textrel::ui
