#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/core/MainThread.h"

namespace montrelle::test {

// Runs the main thread's tasks and Qt's events (timers, pages) until the
// condition holds or the time is up; answers the condition.
inline bool pumpWithEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        MainThread::pump();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

}
