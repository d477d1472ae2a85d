// Dropping camera photos on an empty page of 20 photo slots, as from a file
// manager: 30 files (4000 × 3000 JPEGs, a PNG and a TIFF: the camera set of
// bench/common/CameraPhotos.h in build/bench-drop-photos). The first 20 fill the slots, the rest are left
// over.
//
// BM_DropThenPreviews times from the drop to the last slot's preview on
// the main thread; "drop_ms" is how long the drop itself held the main
// thread, the previews being made on background threads meanwhile. The
// peer, BM_PeerPreviewsOnTheMainThread, makes the same 20 previews one after
// the other on the main thread, as a page that loads them synchronously
// would, holding it the whole time.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/CameraPhotos.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "models/Asset.h"
#include "platform/graphics/ImageFile.h"
#include "platform/core/MainThread.h"
#include "platform/archive/UserDefaults.h"
#include "layout/LayoutValue.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

constexpr int kSlots = 20;
constexpr int kFiles = 30;

const bench::CameraPhotoSet& photos()
{
    static const bench::CameraPhotoSet set = bench::cameraPhotoSet(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, "bench-drop-photos", kFiles);
    return set;
}

// The settings live in a folder of the benchmark's own, so the user's are
// not touched.
void useOwnSettings()
{
    static const bool done = [] {
        fs::path folder = fs::temp_directory_path() / "montrelle-bench-defaults";
        fs::create_directories(folder);
        UserDefaults::standard().setStorageFolder(folder.string());
        MainThread::markCurrentThreadAsMain();
        return true;
    }();
    (void)done;
}

std::shared_ptr<AssetCollectionView> emptyPage()
{
    auto canvas = std::make_shared<AssetCollectionView>(Rect { 0, 0, 1200, 800 }, layoutvalue::kGrid);
    canvas->setTemplateChooseMode(true);
    for (int i = 0; i < kSlots; ++i) {
        AssetCollectionViewNode* node = canvas->insertEmptyNodeToAssetAtIndex(size_t(i));
        node->rootView()->setFrame({ 60.0 * i, 0, 200, 150 });
    }
    canvas->setTemplateChooseMode(false);
    canvas->setNTotalView(kSlots);
    return canvas;
}

bool allPreviewsIn(AssetCollectionView& canvas)
{
    for (const auto& node : canvas.nodes()) {
        if (!node->asset() || !node->asset()->previewImage())
            return false;
    }
    return true;
}

void BM_DropThenPreviews(benchmark::State& state)
{
    if (!photos().error.empty()) {
        state.SkipWithError(photos().error.c_str());
        return;
    }
    useOwnSettings();
    double dropSeconds = 0;
    for (auto _ : state) {
        auto canvas = emptyPage();
        auto start = std::chrono::steady_clock::now();
        bool placed = canvas->dragImages({ photos().files, canvas->nodes().front()->rootView().get() });
        auto dropped = std::chrono::steady_clock::now();
        bool arrived = MainThread::pumpUntil([&] { return allPreviewsIn(*canvas); }, std::chrono::seconds(60));
        auto end = std::chrono::steady_clock::now();
        if (!placed || !arrived) {
            state.SkipWithError("the page was not filled or its previews did not all arrive");
            return;
        }
        dropSeconds += std::chrono::duration<double>(dropped - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["drop_ms"] = benchmark::Counter(dropSeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DropThenPreviews)->Name("drop/30 camera photos on 20 slots, to the last preview/ours")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_PeerPreviewsOnTheMainThread(benchmark::State& state)
{
    state.SetLabel("goal: 20 previews made on the main thread");
    if (!photos().error.empty()) {
        state.SkipWithError(photos().error.c_str());
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kSlots; ++i) {
            auto preview = ImageFile::loadThumbnail(photos().files[size_t(i)], Asset::kPreviewSize);
            if (!preview) {
                state.SkipWithError("a preview could not be made");
                return;
            }
            benchmark::DoNotOptimize(preview.value());
        }
    }
}
BENCHMARK(BM_PeerPreviewsOnTheMainThread)->Name("drop/30 camera photos on 20 slots, to the last preview/peer")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}
BENCHMARK_MAIN();
