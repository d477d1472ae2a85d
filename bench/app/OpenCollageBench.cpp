// Opening a big collage as the application does: the project file of many
// photo items (turned a little, with borders and shadows) handed to the
// document controller, the window shown, until every photo shows at its
// drawn size. Two kinds of collage:
//   - items sharing 20 camera photos (100 to 20,000 items): 20 decodes in
//     all, so the figures are the canvas's own;
//   - a distinct camera photo for every item, as a user's collage has them
//     (100, 1,000 and 5,000 items): every fourth photo with an embedded EXIF
//     thumbnail as make-photos writes them, and 1,000 items again with a
//     thumbnail in every photo, as a camera writes them, and with none, as
//     many editing programs save them, on two cores: every photo then
//     decoded from its scan.
//
// Each repetition is a fresh process (this program run with --open-child),
// so that no decode, picture or allocation of an earlier run serves and the
// peak memory is the open's own. The child reports:
//   - the time from the open call to the first paint after every photo
//     arrived, against the row's goal;
//   - the longest the window's event loop was held from the moment the
//     window shows on (goal: 50 ms), seen by a timer that should fire every
//     2 ms;
//   - its peak resident memory, against the row's goal where it has one.
// Each goal stands as the row's peer, labelled "goal".
//
// Those figures start at the open call, offscreen. The rows a user waits
// on most (20 camera photos on 5,000 and 20,000 items, 1,000 distinct
// photos) are also timed as the user meets them, [window]: the same child
// in a real X window (Qt's xcb platform on an Xvfb of this program's own,
// under its window manager), from the start of its process to the paint
// that shows every photo, against the same goal.
//
// The goals of the
// distinct rows are those of 1,000 photos (8 s, 250 MiB; 2 s with a
// thumbnail in every photo) at the same rate per photo for 100 and 5,000,
// with room for 5,000 photos' pixels (600 MiB); the shared rows' are 0.5 s
// for 100 items, 1.5 s for 1,000, 2 s for 2,000 and 5,000, 6 s for 20,000,
// with 600 MB for 2,000.
//
// One more row saves the 20,000-item collage once it is open, the way the
// menu's Save does (the page taken on the main thread, the file written on
// the document's writer), on two cores, and reports the longest the window
// was held from the Save until the file was written and the window had
// settled again: goal 100 ms. Beside it, the hold of the same save written
// on the main thread (what a save did before it had a writer of its own),
// and the peak resident memory of the open before the save and with it.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QMetaObject>
#include <QTimer>

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "DesktopSession.h"
#include "common/AppChild.h"
#include "common/CameraPhotos.h"
#include "common/CollageGrid.h"
#include "common/OpenedDocument.h"
#include "common/PeakMemory.h"
#include "common/SharedDisplay.h"
#include "common/ProcessOutput.h"
#include "common/TwoCores.h"
#include "app/DocumentController.h"
#include "app/MyDocument.h"
#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "support/BigCollagePage.h"
#include "canvas/NodeViewProperty.h"
#include "canvas/ProjectFile.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/BrowseViewController.h"
#include "models/Asset.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/FileSystem.h"
#include "platform/core/MainThread.h"
#include "platform/core/Paths.h"
#include "platform/graphics/Image.h"
#include "platform/gui/Layer.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/gui/Window.h"
#include "platform/qt/WindowHostWidget.h"
#include "window/MainWindowController.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

constexpr double kPageWidth = 1600;
constexpr double kPageHeight = 1200;
constexpr int kSharedPhotos = 20;
// No photo for this long: the rest will not come.
constexpr double kNoArrivalSeconds = 3;

fs::path benchFolder()
{
    return bench::processFolder("montrelle-bench-open");
}

// The page as a Free Style collage keeps it: items on a grid over the
// canvas, small enough for all to fit, each turned a little. A project file
// holds its items' frames in the canvas's own units, which are the page
// fitted into the window that saved it, not the page's size: items laid
// over the page's size would mostly stand off the canvas, where nothing
// draws them or asks for their photos.
std::string writeCollage(int count, const std::vector<std::string>& photos, Size canvas, const std::string& name)
{
    std::vector<NodeViewProperty> nodes;
    for (int i = 0; i < count; ++i) {
        Rect frame = bench::gridItemFrame(i, count, canvas);
        NodeViewProperty item;
        item.setImgfile(photos[size_t(i) % photos.size()]);
        item.setNvpRect(frame);
        item.setNvpRotation((i * 37) % 30 - 15);
        item.setNvpimgRect({ { 0, 0 }, frame.size });
        nodes.push_back(item);
    }
    auto bytes = ProjectFile::writeRecords(nodes, test::bigFreeStylePage(count, { kPageWidth, kPageHeight }));
    if (bytes.isError())
        return {};
    std::string path = (benchFolder() / (name + ".montrelle")).string();
    if (FileSystem::writeAtomically(path, *bytes).isError())
        return {};
    return path;
}

// The child that learns the canvas a collage opens into: opens one and
// prints its canvas's width and height.
int canvasChild(const std::string& collage, const std::string& root)
{
    bench::ChildApplication child("bench_app_open", root);
    Size size;
    {
        DocumentController controller(makePageCanvas);
        MyDocument* document = controller.openDocumentWithContentsOfFile(collage);
        if (!bench::waitUntilOpened(controller, document))
            return 3;
        size = document->windowController()->getbvc()->getacv()->bounds().size;
    }
    if (!(size.width > 0) || !(size.height > 0))
        return 4;
    std::printf("%.17g %.17g\n", size.width, size.height);
    return 0;
}

// The canvas a collage of this page opens into, learnt from a child that
// opens one of a single item: nothing else here knows the window's layout.
std::optional<Size> canvasSize(const std::string& self, const std::vector<std::string>& photos)
{
    std::string probe = writeCollage(1, photos, { kPageWidth, kPageHeight }, "canvas-probe");
    if (probe.empty())
        return std::nullopt;
    std::string root = (benchFolder() / "probe-root").string();
    fs::remove_all(root);
    fs::create_directories(root);
    auto run = bench::runProcess({ self, "--canvas-child", probe, root });
    Size size;
    if (!run || std::sscanf(run->output.c_str(), "%lf %lf", &size.width, &size.height) != 2)
        return std::nullopt;
    return size;
}

// Seconds since this process started, to the kernel's clock tick.
double secondsSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string text;
    std::getline(stat, text);
    // The fields after the command's name, which may hold spaces: the
    // start time is the 22nd field, the 20th after the name.
    size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long startTicks = 0;
    if (!(fields >> startTicks))
        return -1;
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9 - double(startTicks) / double(sysconf(_SC_CLK_TCK));
}

// The child: opens the collage, prints "every_photo_s block_s peak_mib
// items_without_photo every_photo_from_process_start_s".
int openChild(const std::string& collage, const std::string& root)
{
    bench::ChildApplication child("bench_app_open", root);
    double everyPhoto = -1, longestBlock = 0, beforeOpen = -1;
    int withoutPhoto = 0;
    {
        DocumentController controller(makePageCanvas);
        QElapsedTimer clock;
        clock.start();
        beforeOpen = secondsSinceProcessStart();
        MyDocument* document = controller.openDocumentWithContentsOfFile(collage);
        // The window is held from the moment it shows: a small file's
        // window is made and shown within the open call, a large file's in
        // one task once it is read, before its items are built a slice at
        // a time.
        if (!bench::waitUntilShown(controller, document))
            return 3;
        bench::LoopHoldWatcher hold;
        if (!bench::waitUntilOpened(controller, document))
            return 3;
        MainWindowController& window = *document->windowController();
        window.window()->show();
        AssetCollectionView& canvas = *window.getbvc()->getacv();
        // An item wholly off the canvas is never drawn, so its photo is never
        // asked for: the run would wait for it and count it as missing.
        for (const auto& node : canvas.nodes()) {
            if (!node->rootView()->frame().intersects(canvas.bounds())) {
                std::fprintf(stderr, "an item stands off the canvas: the collage does not fit the window\n");
                return 6;
            }
        }
        auto* host = window.window()->findChild<WindowHostWidget*>();
        if (!host)
            return 4;

        QEventLoop loop;
        // Done at the first paint that begins once every photo is here. A
        // photo the window never asks for would hold that back for ever:
        // when no photo has come for 3 s, the paint after the last one
        // ends the run, and the items without theirs are counted.
        bool allHere = false;
        int shown = -1;
        double lastArrival = 0, paintAfterArrival = -1;
        bench::PaintWatcher watcher;
        watcher.onPaint = [&] {
            double now = double(clock.nsecsElapsed()) * 1e-9;
            if (paintAfterArrival < 0)
                paintAfterArrival = now;
            if (allHere) {
                everyPhoto = now;
                loop.quit();
            }
        };
        host->installEventFilter(&watcher);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            double now = double(clock.nsecsElapsed()) * 1e-9;
            int count = bench::photosShown(canvas);
            if (count != shown) {
                shown = count;
                lastArrival = now;
                paintAfterArrival = -1;
            }
            if (!allHere && count == int(canvas.nodes().size())) {
                allHere = true;
                // A paint of the run's own, which Qt joins to the last
                // photo's when that one is still to come. Nothing on the
                // page changed: marking the whole window changed had every
                // item drawn again, work of the run and not of the open,
                // and counted in its longest hold.
                host->update(0, 0, 1, 1);
            } else if (!allHere && count > 0 && now - lastArrival > kNoArrivalSeconds) {
                if (paintAfterArrival < 0) {
                    // The last photo's own paint, had it not come yet.
                    paintAfterArrival = lastArrival;
                }
                withoutPhoto = int(canvas.nodes().size()) - count;
                everyPhoto = paintAfterArrival;
                loop.quit();
            }
        });
        poll.start(5);
        // Far past every goal: a run that has not ended by then is no result.
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        loop.exec();
        host->removeEventFilter(&watcher);
        hold.stop();
        longestBlock = hold.longest();
        poll.stop();
    }
    if (everyPhoto < 0)
        return 5;

    std::printf("%.6f %.6f %.3f %d %.6f\n", everyPhoto, longestBlock, bench::peakMemoryMiB(), withoutPhoto,
        beforeOpen < 0 ? -1 : beforeOpen + everyPhoto);
    return 0;
}

// The child that saves: opens the collage, lets its photos arrive and the
// window settle, saves it as the menu does (into one copy: the first save
// after the open, as a user's first Ctrl+S meets it), then on the main
// thread (into another), and prints "background_hold_s main_thread_hold_s
// page_taken_s bytes peak_before_MiB peak_after_MiB": the peak resident
// memory of the open, and that of the open and the first save.
int saveChild(const std::string& collage, const std::string& root)
{
    bench::ChildApplication child("bench_app_open", root);
    double backgroundHold = 0, mainThreadHold = 0, taken = 0, peakBefore = 0, peakAfter = 0;
    std::uintmax_t bytes = 0;
    {
        DocumentController controller(makePageCanvas);
        MyDocument* document = controller.openDocumentWithContentsOfFile(collage);
        if (!bench::waitUntilShown(controller, document) || !bench::waitUntilOpened(controller, document))
            return 3;
        document->windowController()->window()->show();
        auto settle = [](int milliseconds) {
            QEventLoop loop;
            QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
            loop.exec();
        };
        settle(4000);
        peakBefore = bench::peakMemoryMiB();

        std::string background = (fs::path(root) / "in-the-background.montrelle").string();
        bench::LoopHoldWatcher hold;
        settle(100);
        QElapsedTimer clock;
        clock.start();
        document->saveToPathInBackground(background);
        taken = double(clock.nsecsElapsed()) * 1e-9;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!document->isSaving())
                loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        poll.stop();
        // The written save's end is taken on the main thread too.
        settle(300);
        hold.stop();
        backgroundHold = hold.longest();
        peakAfter = bench::peakMemoryMiB();
        if (document->isSaving() || document->isDocumentEdited())
            return 5;

        std::string whole = (fs::path(root) / "on-the-main-thread.montrelle").string();
        clock.restart();
        if (!document->saveToPath(whole))
            return 4;
        mainThreadHold = double(clock.nsecsElapsed()) * 1e-9;
        std::error_code failed;
        bytes = fs::file_size(background, failed);
        if (failed || bytes != fs::file_size(whole, failed))
            return 6;
    }
    std::printf("%.6f %.6f %.6f %ju %.3f %.3f\n", backgroundHold, mainThreadHold, taken, bytes, peakBefore, peakAfter);
    return 0;
}

struct Goal {
    int items;
    // 0: the items share 20 photos; else each has its own.
    int distinct;
    bench::Thumbnails thumbnails;
    double seconds;
    double megabytes; // 0: none
    // The open kept to the first two cores this program may use, as the
    // goal is set for; all of them when false.
    bool onTwoCores = false;
    // Also timed in a real window from the process's start.
    bool inWindow = false;
};

using bench::firstTwoCores;

// This program's path and the collage of the goal's items and photos,
// written for the benchmark; none once the benchmark was told why not.
struct Prepared {
    std::string self;
    std::string collage;
};

std::optional<Prepared> prepareCollage(benchmark::State& state, const Goal& goal)
{
    std::string error;
    std::vector<std::string> photos = goal.distinct > 0
        ? bench::distinctCameraPhotos(goal.distinct, goal.thumbnails, error)
        : bench::cameraPhotos(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, error);
    size_t wanted = size_t(goal.distinct > 0 ? goal.distinct : kSharedPhotos);
    if (photos.size() < wanted) {
        state.SkipWithError(error.empty() ? "too few camera photos" : error.c_str());
        return std::nullopt;
    }
    photos.resize(wanted);
    static char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        state.SkipWithError("this program's path is unknown");
        return std::nullopt;
    }
    self[length] = 0;
    std::optional<Size> canvas = canvasSize(self, photos);
    if (!canvas) {
        state.SkipWithError("the canvas a collage opens into is unknown");
        return std::nullopt;
    }
    std::string collage = writeCollage(goal.items, photos, *canvas,
        "collage-" + std::to_string(goal.items) + "-" + std::to_string(goal.distinct) + (goal.thumbnails == bench::Thumbnails::Every ? "-t" : goal.thumbnails == bench::Thumbnails::None ? "-n" : ""));
    if (collage.empty()) {
        state.SkipWithError("the collage could not be written");
        return std::nullopt;
    }
    return Prepared { self, collage };
}

void BM_OpenCollage(benchmark::State& state, Goal goal)
{
    auto prepared = prepareCollage(state, goal);
    if (!prepared)
        return;
    const std::string& self = prepared->self;
    const std::string& collage = prepared->collage;
    std::vector<std::string> pinned;
    if (goal.onTwoCores) {
        std::string cores = firstTwoCores();
        if (cores.empty()) {
            state.SkipWithError("this program may not use two cores");
            return;
        }
        pinned = { "taskset", "-c", cores };
    }
    if (goal.inWindow && !bench::sharedDisplay()) {
        state.SkipWithError("Xvfb did not start (package xvfb) for the figure in a real window");
        return;
    }
    double block = 0, peak = 0, inWindow = -1;
    int withoutPhoto = 0;
    for (auto _ : state) {
        std::string root = (benchFolder() / "root").string();
        fs::remove_all(root);
        fs::create_directories(root);
        std::vector<std::string> command = pinned;
        command.insert(command.end(), { self, "--open-child", collage, root });
        auto run = bench::runProcess(command);
        double every = 0, fromStart = 0;
        if (!run || std::sscanf(run->output.c_str(), "%lf %lf %lf %d %lf", &every, &block, &peak, &withoutPhoto, &fromStart) != 5) {
            state.SkipWithError("the opening process failed");
            return;
        }
        state.SetIterationTime(every);
        if (goal.inWindow) {
            fs::remove_all(root);
            fs::create_directories(root);
            std::vector<std::string> windowed = pinned;
            windowed.insert(windowed.end(), { "env", "DISPLAY=" + bench::sharedDisplay()->name(), "QT_QPA_PLATFORM=xcb", self, "--open-child", collage, root });
            auto shown = bench::runProcess(windowed);
            double ignored = 0;
            int missing = 0;
            if (!shown || std::sscanf(shown->output.c_str(), "%lf %lf %lf %d %lf", &ignored, &ignored, &ignored, &missing, &inWindow) != 5 || inWindow < 0) {
                state.SkipWithError("the opening process failed in a real window");
                return;
            }
            state.counters["ours_window_s"] = inWindow;
            state.counters["peer_window_s"] = goal.seconds;
        }
    }
    state.counters["peer_s"] = goal.seconds;
    state.counters["ours_block_s"] = block;
    state.counters["peer_block_s"] = 0.05;
    if (goal.megabytes > 0) {
        state.counters["ours_MiB"] = peak;
        state.counters["peer_MiB"] = goal.megabytes;
    } else {
        state.counters["peak_MiB"] = peak;
    }
    // Items whose photo never came (none expected): a figure above 0 is a
    // fault to look into, and the time is then that of the last photo.
    state.counters["items_without_photo"] = withoutPhoto;
    state.SetLabel(goal.inWindow ? "goal; window_s: goal (from the process's start, in a real X window)" : "goal");
}

void BM_SaveCollage(benchmark::State& state, int items)
{
    auto prepared = prepareCollage(state, { items, 0, bench::Thumbnails::EveryFourth, 0, 0 });
    if (!prepared)
        return;
    std::string cores = firstTwoCores();
    if (cores.empty()) {
        state.SkipWithError("this program may not use two cores");
        return;
    }
    double mainThread = 0, taken = 0, peakBefore = 0, peakAfter = 0;
    for (auto _ : state) {
        std::string root = (benchFolder() / "save-root").string();
        fs::remove_all(root);
        fs::create_directories(root);
        auto run = bench::runProcess({ "taskset", "-c", cores, prepared->self, "--save-child", prepared->collage, root });
        double background = 0;
        unsigned long long bytes = 0;
        if (!run || std::sscanf(run->output.c_str(), "%lf %lf %lf %llu %lf %lf", &background, &mainThread, &taken, &bytes, &peakBefore, &peakAfter) != 6) {
            state.SkipWithError("the saving process failed");
            return;
        }
        state.SetIterationTime(background);
    }
    state.counters["peer_s"] = 0.1;
    state.counters["main_thread_save_s"] = mainThread;
    state.counters["page_taken_s"] = taken;
    state.counters["opened_peak_MiB"] = peakBefore;
    state.counters["saved_peak_MiB"] = peakAfter;
    state.SetLabel("goal");
}

// 1,000 as "1,000".
std::string withThousands(int n)
{
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

[[maybe_unused]] const bool registered = [] {
    using bench::Thumbnails;
    const Goal goals[] = {
        { 100, 0, Thumbnails::EveryFourth, 0.5, 0 },
        { 1000, 0, Thumbnails::EveryFourth, 1.5, 0 },
        { 2000, 0, Thumbnails::EveryFourth, 2.0, 600 },
        { 5000, 0, Thumbnails::EveryFourth, 2.0, 0, false, true },
        { 20000, 0, Thumbnails::EveryFourth, 6.0, 0, false, true },
        { 100, 100, Thumbnails::EveryFourth, 0.8, 250 },
        { 1000, 1000, Thumbnails::EveryFourth, 8.0, 250, false, true },
        { 5000, 5000, Thumbnails::EveryFourth, 40.0, 600 },
        { 1000, 1000, Thumbnails::Every, 2.0, 250 },
        { 1000, 1000, Thumbnails::None, 8.0, 250, true, true },
    };
    for (const Goal& goal : goals) {
        std::string photos = goal.distinct == 0 ? "20 camera photos"
            : goal.thumbnails == Thumbnails::Every ? "a camera photo each, every one with an EXIF thumbnail"
            : goal.thumbnails == Thumbnails::None  ? "a camera photo each, none with an EXIF thumbnail"
                                                   : "a camera photo each, every fourth with an EXIF thumbnail";
        std::string name = "open/a " + withThousands(goal.items) + "-item collage of " + photos + ", until every photo shows"
            + (goal.onTwoCores ? ", on two cores" : "");
        benchmark::RegisterBenchmark(name.c_str(), BM_OpenCollage, goal)
            ->Iterations(1)
            ->Repetitions(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("save/saving 20,000 items holds the window", BM_SaveCollage, 20000)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--open-child")
        return openChild(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--save-child")
        return saveChild(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--canvas-child")
        return canvasChild(argv[2], argv[3]);
    return bench::runBenchmarksIn(argc, argv, benchFolder());
}
