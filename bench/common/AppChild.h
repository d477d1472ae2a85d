#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "platform/archive/UserDefaults.h"
#include "platform/core/MainThread.h"
#include "platform/qt/EventLoopTasks.h"
#include "platform/core/Paths.h"
#include "platform/gui/ShadowPictures.h"

namespace montrelle::bench {

// A folder of this process's own under the system's temporary folder,
// named `prefix`-PID, made at the first call; the benchmark removes it.
inline std::filesystem::path processFolder(const std::string& prefix)
{
    static const std::filesystem::path folder = [&] {
        auto dir = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
    return folder;
}

// Runs the program's benchmarks, then removes the folder they worked in.
inline int runBenchmarksIn(int argc, char** argv, const std::filesystem::path& folder)
{
    int count = argc;
    benchmark::Initialize(&count, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}

// The application as a benchmark's child process runs it, on Qt's offscreen
// platform, with its files under `root`.
struct ChildApplication {
    bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;
    int argc = 1;
    std::string name;
    char* argv[2] = { nullptr, nullptr };
    QApplication app;

    ChildApplication(std::string program, const std::string& root)
        : name(std::move(program))
        , argv { name.data(), nullptr }
        , app(argc, argv)
    {
        MainThread::markCurrentThreadAsMain();
        runMainThreadTasksOnEventLoop(app);
        Paths::setTestRoot(root);
        UserDefaults::standard().setStorageFolder(root + "/config");
    }
    ~ChildApplication()
    {
        // Background work ends while the application object exists.
        ShadowPictures::shutDownShared();
        stopRunningMainThreadTasksOnEventLoop();
    }
};

// Runs onPaint once each paint of the widget it watches is over.
class PaintWatcher : public QObject {
public:
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            QMetaObject::invokeMethod(this, [this] { if (onPaint) onPaint(); }, Qt::QueuedConnection);
        return false;
    }
};

// The longest the event loop was held while it runs: a timer due every
// 2 ms fires late by as long as something held the loop.
class LoopHoldWatcher {
public:
    LoopHoldWatcher()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_sinceTick.start();
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, double(m_sinceTick.nsecsElapsed()) * 1e-9);
            m_sinceTick.restart();
        });
        m_ticker.start(2);
    }
    void stop() { m_ticker.stop(); }
    // In seconds.
    double longest() const { return m_longest; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

}
