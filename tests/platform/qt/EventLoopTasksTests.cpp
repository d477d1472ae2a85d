#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/core/MainThread.h"
#include "platform/qt/EventLoopTasks.h"

using namespace montrelle;

namespace {

class OnTheEventLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainThread::markCurrentThreadAsMain();
        runMainThreadTasksOnEventLoop(*QCoreApplication::instance());
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        stopRunningMainThreadTasksOnEventLoop();
    }
    // Runs the loop until the condition holds, five seconds at most.
    static bool runUntil(const std::function<bool()>& condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    }
};

}

TEST_F(OnTheEventLoop, TasksKeepTheirOrderAndSlicesFromAnyThreadRunOnTheMainThread)
{
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        MainThread::post([&order, i] { order.push_back(i); });
    std::atomic<int> slicesRun { 0 };
    std::atomic<bool> allOnMain { true };
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            MainThread::postSlice([&] {
                allOnMain = allOnMain && MainThread::isMainThread();
                ++slicesRun;
            });
    });
    worker.join();
    EXPECT_TRUE(runUntil([&] { return order.size() == 5 && slicesRun == 3; }));
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_TRUE(allOnMain);
}

TEST_F(OnTheEventLoop, TimersThatComeDueRunBetweenTheSlicesOfALongWork)
{
    // A long work of slices of 5 ms each, and a timer due after 20 ms: the
    // timer fires while the work goes on, not after its last slice.
    constexpr int kSlices = 40;
    int sliced = 0;
    int slicesWhenTimerFired = -1;
    std::function<void()> slice = [&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while (std::chrono::steady_clock::now() < until) { }
        if (++sliced < kSlices)
            MainThread::postSlice(slice);
    };
    QTimer::singleShot(20, QCoreApplication::instance(), [&] { slicesWhenTimerFired = sliced; });
    MainThread::postSlice(slice);
    EXPECT_TRUE(runUntil([&] { return sliced == kSlices && slicesWhenTimerFired >= 0; }));
    EXPECT_GT(slicesWhenTimerFired, 0);
    EXPECT_LT(slicesWhenTimerFired, kSlices);
}
