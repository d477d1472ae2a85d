// How the window's paint comes to rest on pages of many items, opened as
// the application opens them (each repetition a fresh process, this program
// run with --child, on Qt's offscreen platform):
//
//   - settled: a Free Style page of 5,000 or 20,000 photo items sharing 20
//     camera photos (turned a little, with borders and shadows), from the
//     open call to the last paint once every photo shows and nothing has
//     been painted for a second (goals: 2 s and 6 s), with the longest the
//     event loop was held meanwhile;
//   - idle: one photo item repeated 400 or 2,000 times at one frame (the
//     same page's borders and shadows), left alone from 10 s after the open:
//     the percent of a core the process then uses over 5 s (goal: under 3)
//     and the most resident memory it holds meanwhile (goal: under 600 MB),
//     beside how much that rose over those 5 s (flat: nothing);
//   - held: the longest the event loop is held from the open call until the
//     paint settles, for the 400 copies (goal: 50 ms) and for 2,000
//     page-sized text items with shadows (goal: 100 ms), also [window] in a
//     real X window on an Xvfb of this program's own; the settled rows above
//     give theirs as a row of its own too (goal: 50 ms);
//   - enlarged: 1,000 items each with a camera photo of its own (none with
//     an EXIF thumbnail), in a real X window under a window manager opened
//     at 1100 × 800 and maximised once the page has settled, as a user
//     enlarges it: the processor time until the paint settles again and no
//     decode is running or waiting (goal: a tenth of the first open's,
//     which decoded every photo), the longest the event loop was held
//     meanwhile (goal: 50 ms; Qt's own resize of the maximised window, a
//     new surface and every widget painted, runs in one turn and bounds
//     it), how sharp the page is then (the largest
//     ratio of a photo's drawn size to the picture it is drawn from; goal:
//     1, none drawn larger than its picture) and the frames that showed an
//     item without its border band (goal: none).
//
// Each goal stands as the row's peer, labelled "goal". Each child runs on
// two cores, as a user's busy machine leaves it.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QMetaObject>
#include <QTimer>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/AppChild.h"
#include "common/CameraPhotos.h"
#include "common/CollageGrid.h"
#include "common/OpenedDocument.h"
#include "common/ProcessCpu.h"
#include "common/ProcessOutput.h"
#include "common/SharedDisplay.h"
#include "app/DocumentController.h"
#include "app/MyDocument.h"
#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/NodeViewProperty.h"
#include "canvas/PageAppearance.h"
#include "canvas/ProjectFile.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "canvas/TextAttributes.h"
#include "editor/BrowseViewController.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/FileSystem.h"
#include "platform/core/MainThread.h"
#include "platform/core/Paths.h"
#include "platform/graphics/Image.h"
#include "platform/gui/ImageView.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/gui/Window.h"
#include "platform/qt/WindowHostWidget.h"
#include "support/BigCollagePage.h"
#include "window/MainWindowController.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

constexpr double kPageWidth = 1600;
constexpr double kPageHeight = 1200;
constexpr size_t kSharedPhotos = 20;
constexpr int kDistinctPhotos = 1000;

// Grid: items on a grid sharing the photos; Copies: every item at one
// frame with the first photo; Texts: page-sized text items with shadows;
// Distinct: items on a grid, each with a photo of its own.
enum class PageKind { Grid, Copies, Texts, Distinct };
// What the child measures: the open until the paint settles, the window
// left alone after it, or the window enlarged once it has settled.
enum class Watch { Settle, Idle, Enlarge };

// A paragraph that fills a page-sized text item with lines.
std::string pageOfText()
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "Summer by the lake, the long evenings and the boats coming in. ";
    return text;
}

// The items in the canvas's own units (the page fitted into the window),
// so that every item is drawn.
std::vector<NodeViewProperty> pageItems(PageKind page, int count, const std::vector<std::string>& photos, Size canvas)
{
    std::vector<NodeViewProperty> nodes;
    for (int i = 0; i < count; ++i) {
        NodeViewProperty item;
        if (page == PageKind::Texts) {
            item.setIsText(true);
            item.setTextstring(pageOfText());
            item.setFontname(std::string("Helvetica"));
            item.setNfontSize(24);
            item.setIsShadow(true);
            // The shadow's opacity a text is given in the application: a
            // record without it shows none.
            item.setTsblur(TextAttributes {}.tsblur);
            item.setNvpRect({ { 0, 0 }, canvas });
            item.setNvpimgRect({ { 0, 0 }, canvas });
            nodes.push_back(item);
            continue;
        }
        Rect frame = page == PageKind::Copies ? Rect { canvas.width * 0.3, canvas.height * 0.3, canvas.width * 0.4, canvas.height * 0.4 }
                                          : bench::gridItemFrame(i, count, canvas);
        item.setImgfile(photos.empty() ? std::string() : photos[size_t(i) % photos.size()]);
        item.setNvpRect(frame);
        item.setNvpRotation(page == PageKind::Copies ? -7 : (i * 37) % 30 - 15);
        item.setNvpimgRect({ { 0, 0 }, frame.size });
        nodes.push_back(item);
    }
    return nodes;
}

// Items shown without their border band: a decoration layer shown with a
// shadow, so drawn from a picture, whose picture is not there (it was
// blanked while a new one is made). One without a shadow is drawn straight
// at every paint and always shows its band.
int itemsWithoutBorder(AssetCollectionView& canvas)
{
    int missing = 0;
    for (const auto& node : canvas.nodesShadow()) {
        const auto& layer = node->rootView()->getShadowLayer();
        bool fromPicture = layer && layer->shadowOpacity() > 0 && layer->shadowColor().alpha() > 0;
        missing += fromPicture && !layer->isHidden() && layer->shadowPicture().pixels.isNull();
    }
    return missing;
}

// The largest ratio, over the photo items, of the size a photo is drawn at
// in the window to the size of the picture it is drawn from: above 1, a
// photo shows blurred, scaled up from a smaller decode.
double largestDrawnToHeld(AssetCollectionView& canvas)
{
    double largest = 0;
    for (const auto& node : canvas.nodes()) {
        const ImageView& view = *node->rootView()->imageView();
        Bitmap held = view.image().largestCachedBitmap();
        Rect r = view.imageRect();
        if (view.image().isNull() || held.isNull() || r.isEmpty())
            continue;
        Point origin = view.convertPointToView(r.origin, nullptr);
        auto span = [&](Point to) {
            Point end = view.convertPointToView(to, nullptr);
            return std::hypot(end.x - origin.x, end.y - origin.y);
        };
        double wide = span({ r.maxX(), r.minY() }), high = span({ r.minX(), r.maxY() });
        largest = std::max({ largest, wide / held.width(), high / held.height() });
    }
    return largest;
}

bool writeCollage(const std::string& path, const std::vector<NodeViewProperty>& nodes)
{
    auto page = test::bigFreeStylePage(int(nodes.size()), { kPageWidth, kPageHeight });
    // The shadow a new page has: a record without its opacity shows none,
    // and the items' border bands are then drawn straight, never from the
    // pictures a window waits for.
    PageAppearance shown;
    page.setNOpacity(shown.nOpacity);
    page.setOffsetval({ shown.xoffset, shown.yoffset });
    auto bytes = ProjectFile::writeRecords(nodes, page);
    return !bytes.isError() && !FileSystem::writeAtomically(path, *bytes).isError();
}

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The child: learns the canvas a page opens into from an item without a
// photo, writes the page, opens it and prints its figures: settling
// "settled_s longest_hold_s settled(0/1)", idle "cpu_percent resident_mib
// growth_mib", enlarged "first_cpu_s enlarge_cpu_s frames_without_border
// settled(0/1) longest_hold_s drawn_to_held page_growth".
int child(PageKind page, Watch watch, int count, const std::string& photoList, const std::string& root)
{
    bench::ChildApplication application("bench_paint", root);
    std::vector<std::string> photos;
    {
        std::ifstream list(photoList);
        for (std::string line; std::getline(list, line);)
            if (!line.empty())
                photos.push_back(line);
    }
    if (page == PageKind::Copies)
        photos.resize(1);
    if (page == PageKind::Texts)
        photos.clear();
    Size canvasSize;
    {
        std::string probe = root + "/probe.montrelle";
        if (!writeCollage(probe, pageItems(PageKind::Grid, 1, {}, { kPageWidth, kPageHeight })))
            return 3;
        DocumentController controller(makePageCanvas);
        MyDocument* document = controller.openDocumentWithContentsOfFile(probe);
        if (!bench::waitUntilOpened(controller, document))
            return 3;
        canvasSize = document->windowController()->getbvc()->getacv()->bounds().size;
    }
    std::string collage = root + "/page.montrelle";
    if (!writeCollage(collage, pageItems(page, count, photos, canvasSize)))
        return 4;

    DocumentController controller(makePageCanvas);
    QElapsedTimer clock;
    clock.start();
    // Watched from the open call: the window paints while the page is
    // built, and those paints hold it as any later one does.
    std::optional<bench::LoopHoldWatcher> hold;
    if (watch == Watch::Settle)
        hold.emplace();
    MyDocument* document = controller.openDocumentWithContentsOfFile(collage);
    if (!bench::waitUntilOpened(controller, document))
        return 5;
    MainWindowController& window = *document->windowController();
    // The size a user's window opens at, to be maximised from.
    if (watch == Watch::Enlarge)
        window.window()->resize(1100, 800);
    window.window()->show();
    AssetCollectionView& canvas = *window.getbvc()->getacv();
    auto* host = window.window()->findChild<WindowHostWidget*>();
    if (!host)
        return 6;

    if (watch == Watch::Idle) {
        runFor(10000);
        double cpu0 = bench::processCpuSeconds(), resident0 = residentMiB(), highest = resident0;
        QElapsedTimer wall;
        wall.start();
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] { highest = std::max(highest, residentMiB()); });
        sample.start(100);
        runFor(5000);
        sample.stop();
        double percent = 100 * (bench::processCpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) * 1e-9);
        highest = std::max(highest, residentMiB());
        std::printf("%.3f %.3f %.3f\n", percent, highest, highest - resident0);
        return 0;
    }

    int photoItems = int(std::count_if(canvas.nodes().begin(), canvas.nodes().end(),
        [](const auto& node) { return !node->rootView()->imageView()->image().isNull(); }));
    if (page == PageKind::Texts)
        photoItems = 0;
    double cpuAtOpen = bench::processCpuSeconds();
    // The window paints while the page opens: one whose photos had all
    // come and been painted by then paints no more, and waiting for a
    // paint after this one never settled (a run in twenty). Its last paint
    // is no later than now.
    double lastPaint = double(clock.nsecsElapsed()) * 1e-9;
    int framesWithoutBorder = 0;
    bool countingBorders = false;
    bench::PaintWatcher watcher;
    watcher.onPaint = [&] {
        lastPaint = double(clock.nsecsElapsed()) * 1e-9;
        if (countingBorders && itemsWithoutBorder(canvas) > 0)
            ++framesWithoutBorder;
    };
    host->installEventFilter(&watcher);
    // Until every photo shows, every shadow asked for is made and nothing
    // has been painted for a second (and, with `decodesDone`, no decode is
    // running or waiting); a page that never settles stops the run after a
    // minute and a half. The time of the last paint.
    auto settle = [&](bench::LoopHoldWatcher* watched, bool decodesDone = false) -> std::optional<double> {
        QEventLoop loop;
        bool settled = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            double now = double(clock.nsecsElapsed()) * 1e-9;
            if (now - lastPaint > 1 && bench::photosShown(canvas) >= photoItems && ShadowPictures::shared().waitingCount() == 0
                && (!decodesDone || Image::backgroundDecodesUnderWay() == 0)) {
                settled = true;
                loop.quit();
            }
        });
        poll.start(20);
        QTimer::singleShot(90000, &loop, &QEventLoop::quit);
        loop.exec();
        if (watched)
            watched->stop();
        // What kept the page from settling, for whoever reads the run's log.
        if (!settled)
            std::fprintf(stderr, "not settled: %d of %d photos shown, %zu shadows waiting, %zu decodes under way, %.1f s since the last paint\n",
                bench::photosShown(canvas), photoItems, ShadowPictures::shared().waitingCount(), Image::backgroundDecodesUnderWay(),
                double(clock.nsecsElapsed()) * 1e-9 - lastPaint);
        return settled ? std::optional<double>(lastPaint) : std::nullopt;
    };
    if (watch == Watch::Enlarge) {
        auto opened = settle(nullptr);
        double firstCpu = bench::processCpuSeconds() - cpuAtOpen;
        double pageWidth = canvas.frame().size.width;
        // Maximised by the window manager, as a user does: the side panes
        // keep their width, so the page grows more than the window.
        QWidget& top = *window.window();
        double cpuBefore = bench::processCpuSeconds();
        countingBorders = true;
        bench::LoopHoldWatcher enlargeHold;
        top.showMaximized();
        // The window manager maximises the window in its own time; a run
        // whose page did not grow measured nothing.
        QElapsedTimer asked;
        asked.start();
        while (canvas.frame().size.width < pageWidth * 1.05 && asked.elapsed() < 10000)
            runFor(20);
        if (canvas.frame().size.width < pageWidth * 1.05) {
            std::fprintf(stderr, "the window was not maximised within 10 s\n");
            return 7;
        }
        auto enlarged = settle(nullptr, true);
        double enlargeCpu = bench::processCpuSeconds() - cpuBefore;
        enlargeHold.stop();
        host->removeEventFilter(&watcher);
        std::printf("%.6f %.6f %d %d %.6f %.6f %.6f\n", firstCpu, enlargeCpu, framesWithoutBorder, int(opened && enlarged),
            enlargeHold.longest(), largestDrawnToHeld(canvas), canvas.frame().size.width / pageWidth);
        return 0;
    }
    auto settled = settle(&*hold);
    host->removeEventFilter(&watcher);
    std::printf("%.6f %.6f %d\n", settled.value_or(90.0), hold->longest(), int(settled.has_value()));
    return 0;
}

fs::path benchFolder()
{
    static const fs::path folder = [] {
        fs::path dir = fs::temp_directory_path() / ("montrelle-bench-paint-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        return dir;
    }();
    return folder;
}

// The photos as a list in a file, for the children.
std::string photoList(benchmark::State& state)
{
    std::string error;
    std::vector<std::string> photos = bench::cameraPhotos(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, error);
    if (photos.size() < kSharedPhotos) {
        state.SkipWithError(error.empty() ? "too few camera photos" : error.c_str());
        return {};
    }
    photos.resize(kSharedPhotos);
    std::string path = (benchFolder() / "photos.txt").string();
    std::ofstream list(path);
    for (const std::string& photo : photos)
        list << photo << '\n';
    return path;
}

// The distinct photos as a list in a file, for the children.
std::string distinctPhotoList(benchmark::State& state)
{
    std::string error;
    // Without EXIF thumbnails, as many editing programs save them: every
    // photo is read from its scan.
    std::vector<std::string> photos = bench::distinctCameraPhotos(kDistinctPhotos, bench::Thumbnails::None, error);
    if (photos.size() < size_t(kDistinctPhotos)) {
        state.SkipWithError(error.empty() ? "too few distinct camera photos" : error.c_str());
        return {};
    }
    std::string path = (benchFolder() / "distinct.txt").string();
    std::ofstream list(path);
    for (const std::string& photo : photos)
        list << photo << '\n';
    return path;
}

// The first two cores this process may use, as taskset names them.
std::string twoCores()
{
    cpu_set_t allowed;
    std::string cores;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return "0,1";
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cores += (taken++ ? "," : "") + std::to_string(cpu);
        }
    }
    return cores;
}

const char* kindName(PageKind page)
{
    switch (page) {
    case PageKind::Copies:
        return "copies";
    case PageKind::Texts:
        return "texts";
    case PageKind::Distinct:
        return "distinct";
    default:
        return "grid";
    }
}

// Offscreen, or in a real X window on the program's own X server when
// `display` is given.
std::optional<std::vector<double>> runChild(PageKind page, Watch watch, int count, const std::string& photos,
    const VirtualDisplay* display = nullptr)
{
    std::string root = (benchFolder() / "root").string();
    fs::remove_all(root);
    fs::create_directories(root);
    const char* watching = watch == Watch::Idle ? "idle" : watch == Watch::Enlarge ? "enlarge" : "settle";
    std::vector<std::string> command { "taskset", "-c", twoCores() };
    if (display)
        command.insert(command.begin(), { "env", "DISPLAY=" + display->name(), "QT_QPA_PLATFORM=xcb" });
    command.insert(command.end(), { fs::read_symlink("/proc/self/exe").string(), "--child", kindName(page), watching,
        std::to_string(count), photos, root });
    auto run = bench::runProcess(command);
    std::vector<double> figures(7);
    int expected = watch == Watch::Enlarge ? 7 : 3;
    if (!run
        || std::sscanf(run->output.c_str(), "%lf %lf %lf %lf %lf %lf %lf", &figures[0], &figures[1], &figures[2], &figures[3],
               &figures[4], &figures[5], &figures[6])
            != expected)
        return std::nullopt;
    return figures;
}

void BM_Settled(benchmark::State& state, int count, double goalSeconds)
{
    std::string photos = photoList(state);
    if (photos.empty())
        return;
    double hold = 0, settled = 1;
    for (auto _ : state) {
        auto figures = runChild(PageKind::Grid, Watch::Settle, count, photos);
        if (!figures) {
            state.SkipWithError("the opening process failed");
            return;
        }
        state.SetIterationTime((*figures)[0]);
        hold = (*figures)[1];
        settled = std::min(settled, (*figures)[2]);
    }
    state.counters["peer_s"] = goalSeconds;
    // The longest hold as a row of its own beside its goal.
    state.counters["ours_hold_s"] = hold;
    state.counters["peer_hold_s"] = 0.050;
    // 0 when a run did not settle within its 90 s: the time is then 90 s.
    state.counters["settled"] = settled;
    state.SetLabel("goal");
}

// The holds in a real window of each row's turns so far, by item count.
std::map<int, std::vector<double>> windowHolds;

// ", missed by N×" where the median of a row's turns so far stands over its
// goal, else nothing: the label of the last turn stands for the row.
std::string missedBy(std::vector<double> turns, double goal)
{
    if (turns.empty())
        return {};
    std::nth_element(turns.begin(), turns.begin() + turns.size() / 2, turns.end());
    double median = turns[turns.size() / 2];
    if (median <= goal)
        return {};
    char by[48];
    std::snprintf(by, sizeof by, ", missed by %.2f×", median / goal);
    return by;
}

// The longest hold of the event loop until the paint settles, against its
// goal, offscreen and [window] in a real X window (the same child on Qt's
// xcb platform, under a window manager, where each paint also goes to the
// X server); the time to settle beside.
void BM_Held(benchmark::State& state, PageKind page, int count, double goalSeconds)
{
    std::string photos = photoList(state);
    if (photos.empty())
        return;
    const std::optional<VirtualDisplay>& display = bench::sharedDisplay();
    if (!display) {
        state.SkipWithError("Xvfb did not start (package xvfb) for the figure in a real window");
        return;
    }
    double settledIn = 0, settled = 1;
    for (auto _ : state) {
        auto figures = runChild(page, Watch::Settle, count, photos);
        auto inWindow = runChild(page, Watch::Settle, count, photos, &*display);
        if (!figures || !inWindow) {
            state.SkipWithError(figures ? "the opening process failed in a real window" : "the opening process failed");
            return;
        }
        state.SetIterationTime((*figures)[1]);
        state.counters["ours_window_hold_s"] = (*inWindow)[1];
        settledIn = (*figures)[0];
        settled = std::min({ settled, (*figures)[2], (*inWindow)[2] });
        windowHolds[count].push_back((*inWindow)[1]);
    }
    state.counters["peer_s"] = goalSeconds;
    state.counters["peer_window_hold_s"] = goalSeconds;
    state.counters["settled_in_s"] = settledIn;
    state.counters["settled"] = settled;
    // Where the goal in a window is missed, by how much (the median of the
    // turns so far: the label of the last turn stands for the row) and what
    // bounds it.
    std::string missed = missedBy(windowHolds[count], goalSeconds);
    if (!missed.empty()) {
        missed += ": the longest turn is the first window's, in which Qt makes and paints the "
            "new window (its surface's pages touched for the first time) and the page's first slice and first paint run";
    }
    state.SetLabel("goal; window_hold_s: goal (in a real X window)" + missed);
}

void BM_HeldCopies(benchmark::State& state, int count, double goal) { BM_Held(state, PageKind::Copies, count, goal); }
void BM_HeldTexts(benchmark::State& state, int count, double goal) { BM_Held(state, PageKind::Texts, count, goal); }

// The processor time a window maximised costs until it settles, against a
// tenth of the first open's, in a real X window under a window manager; the
// longest hold and the sharpness as rows of their own, the frames that
// showed an item without its border beside.
void BM_Enlarged(benchmark::State& state, int count, double)
{
    std::string photos = distinctPhotoList(state);
    if (photos.empty())
        return;
    const std::optional<VirtualDisplay>& display = bench::sharedDisplay();
    if (!display) {
        state.SkipWithError("Xvfb did not start (package xvfb) for the window to maximise");
        return;
    }
    double first = 0, withoutBorder = 0, settled = 1, growth = 1e9;
    // Each repetition is a call of its own: the turns so far are kept
    // across them, for the label's medians.
    static std::vector<double> ratios, holds;
    for (auto _ : state) {
        auto figures = runChild(PageKind::Distinct, Watch::Enlarge, count, photos, &*display);
        if (!figures) {
            state.SkipWithError("the opening process failed, or its window was not maximised");
            return;
        }
        first = (*figures)[0];
        state.SetIterationTime((*figures)[1]);
        withoutBorder = std::max(withoutBorder, (*figures)[2]);
        settled = std::min(settled, (*figures)[3]);
        state.counters["ours_hold_s"] = (*figures)[4];
        // Each turn's time against its own goal, as the table pairs them.
        ratios.push_back((*figures)[1] / (first / 10));
        holds.push_back((*figures)[4]);
        state.counters["ours_drawn_to_held"] = (*figures)[5];
        growth = std::min(growth, (*figures)[6]);
    }
    state.counters["peer_s"] = first / 10;
    state.counters["peer_hold_s"] = 0.050;
    // Above 1 a photo is drawn larger than the picture it holds: blurred.
    state.counters["peer_drawn_to_held"] = 1;
    state.counters["first_open_cpu_s"] = first;
    // How much wider the page is drawn maximised than at 1100 × 800, in the
    // run it grew least.
    state.counters["page_growth"] = growth;
    // The most frames of a run that showed an item without its border band.
    state.counters["frames_without_border"] = withoutBorder;
    state.counters["settled"] = settled;
    std::string holdMissed = missedBy(holds, 0.050);
    if (!holdMissed.empty())
        holdMissed += ": Qt's own resize of the window (its new surface, every widget laid out, painted and flushed) runs in one turn";
    state.SetLabel("goal: a tenth of the first open's processor time" + missedBy(ratios, 1) + "; hold_s: goal" + holdMissed
        + "; drawn_to_held: goal");
}

void BM_Idle(benchmark::State& state, int count, double)
{
    std::string photos = photoList(state);
    if (photos.empty())
        return;
    double resident = 0, growth = 0, percent = 0;
    for (auto _ : state) {
        auto figures = runChild(PageKind::Copies, Watch::Idle, count, photos);
        if (!figures) {
            state.SkipWithError("the opening process failed");
            return;
        }
        percent = (*figures)[0];
        resident = (*figures)[1];
        growth = (*figures)[2];
        // The window's CPU time for each second it was left alone.
        state.SetIterationTime(percent / 100);
    }
    state.counters["ours_cpu_percent"] = percent;
    state.counters["peer_cpu_percent"] = 3;
    // The most resident memory seen over those 5 s (sampled every 0.1 s),
    // and how far it rose above where it stood at 10 s.
    state.counters["ours_MiB"] = resident;
    state.counters["peer_MiB"] = 600 / 1.048576;
    state.counters["growth_MiB"] = growth;
    state.SetLabel("goal");
}

// Each repetition one fresh process, timed by what it reports.
void registerTurns(const std::string& name, void (*run)(benchmark::State&, int, double), int items, double goal)
{
    benchmark::RegisterBenchmark(name.c_str(), run, items, goal)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// A name's parts holding a colon are taken for Google Benchmark's own
// suffixes by the runner, and dropped from the row's name.
[[maybe_unused]] const bool registered = [] {
    registerTurns("paint/a 5,000-item collage of 20 camera photos, until the paint settles", BM_Settled, 5000, 2.0);
    registerTurns("paint/a 20,000-item collage of 20 camera photos, until the paint settles", BM_Settled, 20000, 6.0);
    registerTurns("paint/one photo item 400 times at one frame, idle from 10 s after opening", BM_Idle, 400, 0);
    registerTurns("paint/one photo item 2,000 times at one frame, idle from 10 s after opening", BM_Idle, 2000, 0);
    registerTurns("paint/one photo item 400 times at one frame, the longest hold until the paint settles", BM_HeldCopies, 400, 0.050);
    registerTurns("paint/2,000 page-sized text items with shadows, the longest hold until the paint settles", BM_HeldTexts, 2000, 0.100);
    registerTurns("paint/1,000 distinct camera photos, the window maximised from 1100 x 800, processor time until it settles", BM_Enlarged,
        kDistinctPhotos, 0);
    return true;
}();

}

int main(int argc, char** argv)
{
    if (argc == 7 && std::string(argv[1]) == "--child") {
        std::string kind = argv[2], watch = argv[3];
        PageKind page = kind == "copies" ? PageKind::Copies : kind == "texts" ? PageKind::Texts : kind == "distinct" ? PageKind::Distinct : PageKind::Grid;
        return child(page, watch == "idle" ? Watch::Idle : watch == "enlarge" ? Watch::Enlarge : Watch::Settle, std::atoi(argv[4]), argv[5], argv[6]);
    }
    int count = argc;
    benchmark::Initialize(&count, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(benchFolder());
    return 0;
}
