#include "platform/qt/EventLoopTasks.h"

#include <QCoreApplication>
#include <QTimer>

#include "platform/core/Clock.h"
#include "platform/core/MainThread.h"

namespace montrelle {

namespace {

SliceRun lastSlice;

// A timer of the main thread's: QTimer::singleShot with no delay is a
// queued call, which the loop runs with the other posted calls before it
// looks at its timers and paints again.
void startSliceTimer(QCoreApplication& app, MainThread::Task task)
{
    auto* timer = new QTimer(&app);
    timer->setSingleShot(true);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, task = std::move(task)] {
        timer->deleteLater();
        double began = Clock::now();
        task();
        lastSlice = { began, Clock::now() };
    });
    timer->start();
}

}

SliceRun lastSliceRun()
{
    return lastSlice;
}

void runMainThreadTasksOnEventLoop(QCoreApplication& app)
{
    MainThread::setDispatcher(
        [&app](MainThread::Task task) { QMetaObject::invokeMethod(&app, std::move(task), Qt::QueuedConnection); },
        [&app](MainThread::Task task) {
            // A timer belongs to the thread that starts it.
            if (MainThread::isMainThread()) {
                startSliceTimer(app, std::move(task));
                return;
            }
            QMetaObject::invokeMethod(
                &app, [&app, task = std::move(task)]() mutable { startSliceTimer(app, std::move(task)); },
                Qt::QueuedConnection);
        });
}

void stopRunningMainThreadTasksOnEventLoop()
{
    MainThread::setDispatcher({});
}

}
