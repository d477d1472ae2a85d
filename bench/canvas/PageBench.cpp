// Painting a page with a picture background, and the decoration pass.
//
// The page keeps the picture it read; the peer re-reads and decodes the file
// for every paint, as a canvas without the cache does. Both draw an
// 800 × 600 page from a 1600 × 1200 JPEG.
//
// The decoration pass runs over a page of 200 turned items, as after every
// layout pass and settings change.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "canvas/AssetCollectionView.h"
#include "layout/LayoutValue.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/ViewRenderer.h"

using namespace montrelle;

namespace {

// Benchmarks painting an 800 × 600 page whose background picture is set once on the canvas,
// against a peer that reads and decodes the JPEG inside every timed iteration and draws it scaled
// to the page, plus the decoration pass over 200 turned items. picturePath writes the shared 1600
// × 1200 JPEG on its first call, and both paint benchmarks read that one file.
constexpr int kPageWidth = 800;
constexpr int kPageHeight = 600;

const std::string& picturePath()
{
    // The function-local static runs this lambda once per process, and a failed write aborts
    // because both paint benchmarks need the file.
    static const std::string path = [] {
        std::string file = (std::filesystem::temp_directory_path() / "montrelle-bench-background.jpg").string();
        BitmapContext picture(1600, 1200);
        for (int i = 0; i < 12; ++i) {
            picture.setFillColor(Color::rgb(i / 12.0, 0.4, 1 - i / 12.0));
            // Twelve bands of 100 rows fill the 1200 height; band 11, for example, is rgb(0.92,
            // 0.4, 0.08).
            picture.fillRect({ 0, i * 100.0, 1600, 100 });
        }
        if (!ImageFile::writeJPEG(picture.bitmap(), file, 0.9))
            std::abort();
        return file;
    }();
    return path;
}

void BM_PictureBackgroundKept(benchmark::State& state)
{
    auto canvas = std::make_shared<AssetCollectionView>(Rect { 0, 0, kPageWidth, kPageHeight }, layoutvalue::kFreeStyle);
    // The picture is set outside the loop, so only drawView is timed.
    canvas->setimagestr(picturePath());
    canvas->appearance().isBackGroundImage = true;
    for (auto _ : state) {
        BitmapContext context(kPageWidth, kPageHeight);
        ViewRenderer::drawView(*canvas, context);
        benchmark::DoNotOptimize(context.pixelAt(400, 300));
    }
}
BENCHMARK(BM_PictureBackgroundKept)->Name("page/painted with a picture background/ours")->Unit(benchmark::kMillisecond);

void BM_PeerPictureReadEveryPaint(benchmark::State& state)
{
    state.SetLabel("goal: picture read and decoded every paint");
    for (auto _ : state) {
        BitmapContext context(kPageWidth, kPageHeight);
        // Loading inside the loop puts the file read and decode in every timed iteration, and a
        // failed load aborts rather than timing an empty draw.
        auto picture = Image::fromFile(picturePath());
        if (!picture)
            std::abort();
        context.drawImage(picture.value(), { 0, 0, kPageWidth, kPageHeight });
        benchmark::DoNotOptimize(context.pixelAt(400, 300));
    }
}
BENCHMARK(BM_PeerPictureReadEveryPaint)->Name("page/painted with a picture background/peer")->Unit(benchmark::kMillisecond);

void BM_DecorationPass(benchmark::State& state)
{
    auto canvas = std::make_shared<AssetCollectionView>(Rect { 0, 0, 1600, 1200 }, layoutvalue::kFreeStyle);
    for (int i = 0; i < 200; ++i) {
        canvas->shadowview();
        auto node = std::make_unique<AssetCollectionViewNode>();
        const auto& view = node->rootView();
        // Item i sits in column i % 20 and row i / 20, so 200 items make a 20 × 10 grid; its turn
        // (i * 37) % 60 - 30 lies in -30 to 29, e.g. 7 for i = 1.
        view->setFrame({ 20.0 + (i % 20) * 78, 20.0 + (i / 20) * 115, 70, 100 });
        view->setFrameCenterRotation((i * 37) % 60 - 30);
        canvas->addSubview(view);
        // Moving the node into nodes() gives the canvas ownership of it.
        canvas->nodes().push_back(std::move(node));
    }
    for (auto _ : state) {
        canvas->LayoutShadowView();
        benchmark::ClobberMemory();
    }
    // Counting 200 items per iteration makes the rate read as items per second.
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_DecorationPass)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
