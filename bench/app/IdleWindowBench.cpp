// A collage window left alone: 20 photos on the page, nothing touched, with
// a background picture (argument 1) or without (0). It should cost nothing
// once drawn (goal: 0 % of a core). Its peer is the same
// window hidden, as when minimised, where nothing can be drawn: what that
// costs (timers, the event loop, background threads) is the floor, and
// whatever the shown window costs above it is drawing that nobody asked for.
//
// Each repetition (the runner's, five by default) does both sides for the
// same second of event loop, shown first and hidden next, so they see the
// same machine, as percent of one core (the whole process's CPU time, every
// thread), and the shown window's paints per second. The hidden window is
// ours too: it stands as the goal, not as a peer.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/PaintCounter.h"
#include "common/GuiBenchMain.h"
#include "common/ProcessCpu.h"
#include "app/DocumentController.h"
#include "app/MyDocument.h"
#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "editor/BrowseViewController.h"
#include "models/Asset.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/MainThread.h"
#include "platform/core/Paths.h"
#include "platform/gui/Window.h"
#include "platform/qt/WindowHostWidget.h"
#include "support/TemporaryFolder.h"
#include "window/MainWindowController.h"

using namespace montrelle;

namespace {

constexpr int kPhotoCount = 20;
constexpr int kIdleMilliseconds = 1000;

using test::PaintCounter;

using bench::processCpuSeconds;

// The application's own loop, sleeping between events as it does in use:
// a loop that polls would charge its own spinning to both sides.
void runEventLoopFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Percent of one core the process used while the event loop ran idle.
double idleCpuPercent()
{
    double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runEventLoopFor(kIdleMilliseconds);
    return 100 * (processCpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) * 1e-9);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_IdleWindowWith20PhotosVsHidden(benchmark::State& state, bool backgroundPicture)
{
    test::TemporaryFolder folder("montrelle-idle-bench");
    // Nothing of the user's: defaults, scratch folder and photos all here.
    Paths::setTestRoot(folder.path());
    UserDefaults::standard().setStorageFolder(folder.file("config"));
    std::vector<std::string> photos;
    for (int i = 0; i < kPhotoCount; ++i) {
        QImage photo(1200, 900, QImage::Format_RGB32);
        photo.fill(QColor::fromHsv(i * 17, 200, 220));
        photos.push_back(folder.file("photo-" + std::to_string(i) + ".jpg"));
        photo.save(QString::fromStdString(photos.back()));
    }
    {
        DocumentController controller(makePageCanvas);
        MainWindowController& window = *controller.newDocument().windowController();
        BrowseViewController& bvc = *window.getbvc();
        bvc.setImagesarray(photos);
        bvc.applyModelItem({ 1600, 1200, 4, 5, kPhotoCount });
        if (backgroundPicture) {
            QImage picture(1600, 1200, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            std::string path = folder.file("background.jpg");
            picture.save(QString::fromStdString(path));
            bvc.getacv()->appearance().strBackgroundImage = path;
            bvc.getacv()->appearance().isBackGroundImage = true;
        }
        for (const auto& node : bvc.getacv()->nodes()) {
            auto asset = node->asset();
            MainThread::pumpUntil([&] { return !asset->isLoadingPreview(); }, std::chrono::seconds(60));
        }
        auto* host = window.window()->findChild<WindowHostWidget*>();
        if (!host) {
            state.SkipWithError("the window has no page host");
            Paths::setTestRoot({});
            return;
        }
        PaintCounter counter;
        host->installEventFilter(&counter);
        std::vector<double> shown, hidden, paints;
        for (auto _ : state) {
            window.window()->show();
            window.hostedWindow().setNeedsDisplay();
            // Drawing the page once is work asked for, and it ends only when
            // the photos and their shadows made on other threads have come
            // and been painted: rest starts once nothing has been painted for
            // 300 ms.
            runEventLoopFor(300);
            for (int quiet = 0, waited = 0; quiet < 3 && waited < 100; ++waited) {
                int before = counter.paints;
                runEventLoopFor(100);
                quiet = counter.paints == before ? quiet + 1 : 0;
            }
            counter.paints = 0;
            shown.push_back(idleCpuPercent());
            paints.push_back(counter.paints * 1000.0 / kIdleMilliseconds);
            window.window()->hide();
            runEventLoopFor(300);
            hidden.push_back(idleCpuPercent());
        }
        host->removeEventFilter(&counter);
        state.counters["shown_cpu_percent"] = median(shown);
        state.counters["hidden_cpu_percent"] = median(hidden);
        state.counters["shown_over_hidden_percent"] = median(shown) - median(hidden);
        state.counters["shown_paints_per_s"] = median(paints);
        state.counters["ours_cpu_percent"] = median(shown);
        state.counters["peer_cpu_percent"] = median(hidden);
        state.SetLabel("goal: the same window hidden");
    }
    Paths::setTestRoot({});
}
// One turn a repetition: each repetition is one pair in the table. Named in
// words, as the table drops a part "name:value".
[[maybe_unused]] const bool registered = [] {
    for (bool backgroundPicture : { false, true }) {
        std::string name = std::string("idle/shown window of 20 photos, ") + (backgroundPicture ? "background picture" : "no background picture");
        benchmark::RegisterBenchmark(name.c_str(), BM_IdleWindowWith20PhotosVsHidden, backgroundPicture)
            ->Iterations(1)->Unit(benchmark::kSecond);
    }
    return true;
}();

}

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv, bench::MainThreadTasks::OnTheEventLoop);
}
