// Work on a thread of its own while the window's events go on, such as the
// reading of a large address book: what follows it runs on the window's
// thread, and a wait for it keeps the events flowing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "ui/background_work.h"

namespace {

using textrel::ui::BackgroundWork;

// The work runs until the window's thread lets it go from a timer: the wait
// returns only after the timer has ticked, so events flowed meanwhile, and
// what follows runs on the window's thread once the work is done.
TEST(BackgroundWork, TheWaitKeepsEventsFlowingAndWhatFollowsRunsOnTheWindowsThread) {
    QObject context;
    std::atomic<bool> letGo{false};
    std::atomic<bool> workDone{false};
    bool followedOnWindowsThread = false;
    bool followedAfterWork = false;
    int ticksWhileRunning = 0;
    BackgroundWork work;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (work.running() && ++ticksWhileRunning == 5) {
            letGo = true;
        }
    });
    ticker.start(1);
    work.start(
        &context,
        [&] {
            while (!letGo) {
                QThread::msleep(1);
            }
            workDone = true;
        },
        [&] {
            followedOnWindowsThread = QThread::currentThread() == qApp->thread();
            followedAfterWork = workDone;
        });
    EXPECT_TRUE(work.running());
    work.wait();
    EXPECT_FALSE(work.running());
    EXPECT_GE(ticksWhileRunning, 5);
    EXPECT_TRUE(followedOnWindowsThread);
    EXPECT_TRUE(followedAfterWork);
}

// What would follow work whose window is gone does not run; work under way
// is waited for before the work's owner goes.
TEST(BackgroundWork, NothingFollowsForAWindowGoneAndWorkUnderWayIsWaitedFor) {
    bool followed = false;
    std::atomic<bool> workDone{false};
    {
        auto context = std::make_unique<QObject>();
        BackgroundWork work;
        work.start(
            context.get(), [&] { workDone = true; }, [&] { followed = true; });
        while (!workDone) {
            QThread::msleep(1);
        }
        context.reset();
        QApplication::processEvents();
    }
    EXPECT_FALSE(followed);

    QObject context;
    std::atomic<bool> ended{false};
    {
        BackgroundWork work;
        work.start(
            &context,
            [&] {
                QThread::msleep(50);
                ended = true;
            },
            [&] { followed = true; });
    }
    EXPECT_TRUE(ended);
    QApplication::processEvents();
    EXPECT_FALSE(followed);
}

}  // namespace
