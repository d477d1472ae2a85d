#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QMetaObject>
#include <benchmark/benchmark.h>

#include "platform/core/MainThread.h"
#include "platform/qt/EventLoopTasks.h"

namespace montrelle::bench {

enum class MainThreadTasks {
    // Tasks posted to the main thread wait for MainThread::pump().
    Pumped,
    // Tasks posted to the main thread run from Qt's event loop, as in the
    // application.
    OnTheEventLoop,
};

// The main of a benchmark program that draws or shows windows: a Qt
// application object, off-screen unless a display is asked for, this thread
// as the main thread, and `defaults` given before the command line's own
// flags (which can override them).
inline int runGuiBenchmarks(int argc, char** argv, MainThreadTasks tasks = MainThreadTasks::Pumped,
    std::vector<std::string> defaults = {})
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    MainThread::markCurrentThreadAsMain();
    if (tasks == MainThreadTasks::OnTheEventLoop) {
        runMainThreadTasksOnEventLoop(app);
    }
    std::vector<char*> args { argv[0] };
    for (std::string& flag : defaults)
        args.push_back(flag.data());
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tasks == MainThreadTasks::OnTheEventLoop)
        stopRunningMainThreadTasksOnEventLoop();
    return 0;
}

}
