// Opening and painting a page of many photo items: the items show 20
// distinct camera photos (bench/common/CameraPhotos.h) in turn, each turned
// a little, with the page's border and drop shadow, on a 1600 × 1200 page
// painted at 1:1 as the window paints it.
//
// BM_OpenAndPaint times from the item records to the first paint (photos
// still on their way show as placeholders; "first_paint_ms" is how long
// that paint held the main thread) and on to the paint that shows every
// photo, as the window repaints when each decode arrives. The goal: 100
// items within 0.5 s, 1,000 within 1.5 s.
//
// The peer, BM_PeerOpenAndPaintOnTheSpot, opens the same page the way the
// canvas did before: each item's picture is its own image, decoded on the
// main thread while the first paint draws it, and every shadow is blurred
// during that paint. Each item names its photo through a link of its own,
// so that no two items share a decode, as they did not then.
//
// BM_RepaintSettled repaints a page whose photos have all arrived, as a
// click or a hover does: the goal is under 8 ms at 100 items.
//
// Each run starts cold: the photos' modification times are moved, so no
// decode of an earlier run serves. Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true (the defaults here) for
// interleaved runs and their median.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "common/CameraPhotos.h"
#include "common/PhotoPage.h"
#include "common/GuiBenchMain.h"
#include "canvas/AssetCollectionView.h"
#include "layout/LayoutValue.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/qt/PainterContext.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

constexpr int kPageWidth = 1600;
constexpr int kPageHeight = 1200;

fs::path benchFolder()
{
    static const fs::path folder = [] {
        fs::path dir = fs::temp_directory_path() / "montrelle-bench-photo-page";
        fs::create_directories(dir);
        return dir;
    }();
    return folder;
}

// The 20 distinct camera photos the items show in turn; empty, with
// `error` set, when they cannot be made.
const std::vector<std::string>& cameraPhotos(std::string& error)
{
    static std::string failure;
    static const std::vector<std::string> photos = [] {
        auto all = bench::cameraPhotos(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, failure);
        if (all.size() >= 20)
            all.resize(20);
        else
            all.clear();
        return all;
    }();
    error = failure.empty() ? "too few camera photos" : failure;
    return photos;
}

// The peer's per-item names of the photos.
std::vector<std::string> linksToPhotos(int count, const std::vector<std::string>& photos)
{
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i) {
        fs::path link = benchFolder() / ("link-" + std::to_string(i) + ".jpg");
        fs::path target = photos[size_t(i) % photos.size()];
        std::error_code ignored;
        if (!fs::is_symlink(link) || fs::read_symlink(link) != target) {
            fs::remove(link, ignored);
            fs::create_symlink(target, link);
        }
        links.push_back(link.string());
    }
    return links;
}

// New modification times, so no decode kept from an earlier run serves.
void makeCold(const std::vector<std::string>& photos)
{
    static int runs = 0;
    ++runs;
    for (const auto& photo : photos)
        fs::last_write_time(photo, fs::file_time_type::clock::now() + std::chrono::seconds(runs));
}

struct Record {
    Rect frame;
    double rotation;
};

// Items on a grid over the page, small enough for 1,000 to fit, each turned
// a little, as a Free Style page places them.
std::vector<Record> records(int count)
{
    std::vector<Record> list;
    int columns = 1;
    while (columns * columns * 3 < count * 4)
        ++columns;
    int rows = (count + columns - 1) / columns;
    double w = double(kPageWidth) / columns;
    double h = double(kPageHeight) / rows;
    for (int i = 0; i < count; ++i) {
        Rect cell { (i % columns) * w, (i / columns) * h, w, h };
        list.push_back({ cell.inset(w * 0.1, h * 0.1), double((i * 37) % 30 - 15) });
    }
    return list;
}

// Opens a page from its records as the document does: an item per record,
// its frame and turn, its picture read from the file's header only.
std::shared_ptr<AssetCollectionView> openPage(const std::vector<Record>& list, const std::vector<std::string>& paths)
{
    auto canvas = std::make_shared<AssetCollectionView>(Rect { 0, 0, kPageWidth, kPageHeight }, layoutvalue::kFreeStyle);
    PageAppearance& appearance = canvas->appearance();
    appearance.isShadow = true;
    appearance.isBorder = true;
    appearance.nbordwidth = 4;
    appearance.nOpacity = 0.6f;
    appearance.blur = 4;
    appearance.xoffset = 4;
    appearance.yoffset = -4;
    canvas->setTemplateChooseMode(true);
    for (size_t i = 0; i < list.size(); ++i) {
        AssetCollectionViewNode* node = canvas->insertEmptyNodeToAssetAtIndex(i);
        SlideCarrierView& item = *node->rootView();
        item.setFrameCenterRotation(list[i].rotation);
        item.setFrame(list[i].frame);
        SlideImageView& photo = *item.imageView();
        const std::string& path = paths[i % paths.size()];
        auto image = Image::fromFile(path);
        if (!image)
            std::abort();
        photo.setImagepath(path);
        photo.setImage(*image);
        photo.setImageScaling(ImageView::ImageScaling::AxesIndependently);
        photo.setFrame({ 0, 0, list[i].frame.width(), list[i].frame.height() });
    }
    canvas->setTemplateChooseMode(false);
    canvas->LayoutShadowView();
    return canvas;
}

// Paints the page as the window does: photos not decoded yet are asked for
// in the background and show as placeholders.
void paintOnScreen(AssetCollectionView& canvas, QImage& surface)
{
    QPainter painter(&surface);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    PainterContext context(painter, surface.rect());
    context.setImageArrival([] { });
    ViewRenderer::drawView(canvas, context);
}

void BM_OpenAndPaint(benchmark::State& state)
{
    std::string error;
    const auto& paths = cameraPhotos(error);
    if (paths.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto list = records(int(state.range(0)));
    QImage surface(kPageWidth, kPageHeight, QImage::Format_ARGB32_Premultiplied);
    double firstPaint = 0;
    for (auto _ : state) {
        state.PauseTiming();
        makeCold(paths);
        state.ResumeTiming();
        auto canvas = openPage(list, paths);
        auto painting = std::chrono::steady_clock::now();
        paintOnScreen(*canvas, surface);
        firstPaint += std::chrono::duration<double>(std::chrono::steady_clock::now() - painting).count();
        // The window paints again as decodes arrive; here, once they all have.
        if (!MainThread::pumpUntil([&] { return bench::everyPhotoDecoded(*canvas); }, std::chrono::seconds(60))) {
            state.SkipWithError("the photos did not all arrive");
            return;
        }
        paintOnScreen(*canvas, surface);
        benchmark::DoNotOptimize(surface.pixel(800, 600));
    }
    state.counters["first_paint_ms"] = benchmark::Counter(firstPaint * 1000, benchmark::Counter::kAvgIterations);
    // The table's row: the time to every photo shown beside its goal.
    state.counters["peer_s"] = state.range(0) <= 100 ? 0.5 : 1.5;
    state.SetLabel("goal");
}
// The goal is a time the user waits, so the time is the clock's: the
// decodes run on other threads while this one waits for them.
BENCHMARK(BM_OpenAndPaint)->Name("photo page/open and paint every photo")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PeerOpenAndPaintOnTheSpot(benchmark::State& state)
{
    std::string error;
    const auto& photos = cameraPhotos(error);
    if (photos.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto list = records(int(state.range(0)));
    auto paths = linksToPhotos(int(state.range(0)), photos);
    for (auto _ : state) {
        state.PauseTiming();
        makeCold(photos);
        state.ResumeTiming();
        auto canvas = openPage(list, paths);
        BitmapContext context(kPageWidth, kPageHeight);
        ViewRenderer::drawView(*canvas, context);
        benchmark::DoNotOptimize(context.pixelAt(800, 600));
    }
}
BENCHMARK(BM_PeerOpenAndPaintOnTheSpot)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RepaintSettled(benchmark::State& state)
{
    std::string error;
    const auto& photos = cameraPhotos(error);
    if (photos.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto canvas = openPage(records(int(state.range(0))), photos);
    QImage surface(kPageWidth, kPageHeight, QImage::Format_ARGB32_Premultiplied);
    paintOnScreen(*canvas, surface);
    // Every photo and every shadow arrived, and painted once.
    if (!MainThread::pumpUntil([&] { return bench::everyPhotoDecoded(*canvas) && ShadowPictures::shared().waitingCount() == 0; },
            std::chrono::seconds(60))) {
        state.SkipWithError("the photos did not all arrive");
        return;
    }
    paintOnScreen(*canvas, surface);
    for (auto _ : state) {
        paintOnScreen(*canvas, surface);
        benchmark::DoNotOptimize(surface.pixel(800, 600));
    }
    // The table's row: beside its goal, half a frame of a 60 Hz screen.
    state.counters["peer_s"] = 0.008;
    state.SetLabel("goal");
}
BENCHMARK(BM_RepaintSettled)->Name("photo page/repaint with every photo arrived")->Arg(100)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv, bench::MainThreadTasks::Pumped,
        { "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true" });
}
