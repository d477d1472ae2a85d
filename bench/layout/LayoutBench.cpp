// One full layout pass for each "layout" value (0 Circular, 1 Grid,
// 2 Heart, 3 Classic, 4 Free Style, 5 Focus), on two canvases:
//
// - the real page canvas, 3000 × 2000, with 50, 500 and 5,000 photo items
//   (pictures alternately 4:3 and 3:4), each pass also setting the items'
//   borders and shadows and their glides, as in the application. The peer
//   is PhotoCollage's own page layout (Debian's photocollage, driven by
//   bench/peers/photocollage_layout.py) placing the same number of photos
//   of the same shapes on a page of the same size, run between our
//   repetitions; at 5,000 photos it takes about a minute, so it runs once
//   and every repetition pairs with that figure. Both sides are timed by
//   their CPU time: each lays out on one thread.
// - a test canvas of 500 items whose decoration pass only counts calls:
//   the layout arithmetic alone.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "canvas/AssetCollectionView.h"
#include "common/ProcessOutput.h"
#include "layout/LayoutDriver.h"
#include "support/CanvasFixture.h"
#include "support/LayoutFakes.h"

using namespace montrelle;
using montrelle::test::FakeCanvas;

namespace {

const char* const kLayoutNames[] = { "Circular", "Grid", "Heart", "Classic", "Free Style", "Focus" };

// The peer's seconds for one layout of `count` photos, once per round of
// repetitions (a round being one call for each layout value).
double peerSeconds(int count, int& round)
{
    static std::map<std::pair<int, int>, double> seconds;
    int key = count >= 5000 ? 0 : round;
    ++round;
    auto found = seconds.find({ count, key });
    if (found != seconds.end())
        return found->second;
    std::string script = (std::filesystem::path(MONTRELLE_SOURCE_DIR) / "bench" / "peers" / "photocollage_layout.py").string();
    int repeats = count <= 50 ? 200 : count <= 500 ? 3 : 1;
    auto output = bench::processOutput({ script, std::to_string(count), "3000", "2000", std::to_string(repeats) });
    double value = output ? std::stod(*output) : -1;
    seconds[{ count, key }] = value;
    return value;
}

void realCanvas(benchmark::State& state, int layout, int count)
{
    static std::map<std::pair<int, int>, int> rounds;
    double peer = peerSeconds(count, rounds[{ layout, count }]);
    if (peer < 0) {
        state.SkipWithError("PhotoCollage's layout did not run (apt-get install photocollage)");
        return;
    }
    MainThread::markCurrentThreadAsMain();
    montrelle::test::useLayout(layout);
    auto canvas = std::make_shared<AssetCollectionView>(Rect { 0, 0, 3000, 2000 }, layout);
    canvas->awakeFromNib();
    canvas->setLayoutValue(layout);
    int side = 1;
    while (side * side < count)
        ++side;
    canvas->setNRow(side);
    canvas->setNCol(side);
    for (int i = 0; i < count; ++i) {
        Size picture = i % 2 ? Size { 12, 16 } : Size { 16, 12 };
        test::addItemNode(*canvas, nullptr, { 10.0 * (i % 100), 10.0 * (i / 100), 160, 120 }, 0, false, picture);
    }
    canvas->setNTotalView(count);
    for (auto _ : state) {
        canvas->layoutSubviews();
        benchmark::DoNotOptimize(canvas->nodes().back()->rootView()->frame());
    }
    state.counters["peer_s"] = peer;
    state.SetLabel("PhotoCollage's page layout");
}

// The layout arithmetic alone, on the counting canvas.
void countingCanvas(benchmark::State& state, int layout)
{
    FakeCanvas canvas({ 0, 0, 3000, 2000 });
    montrelle::test::useLayout(layout);
    canvas.gap = 6;
    canvas.margins = { 10, 10, 10, 10 };
    canvas.totalView = 500;
    canvas.rows = 20;
    canvas.cols = 25;
    canvas.change = 1;
    for (int i = 0; i < 500; ++i)
        canvas.addPhoto({ i % 2 ? 1600.0 : 1200.0, i % 2 ? 1200.0 : 1600.0 });
    for (auto _ : state) {
        LayoutDriver::layoutSubviews(canvas);
        benchmark::DoNotOptimize(canvas.item(499).frame());
    }
}

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (int count : { 50, 500, 5000 }) {
        for (int layout = 0; layout < 6; ++layout) {
            std::string name = "layout/" + std::string(kLayoutNames[layout]) + ", " + std::to_string(count) + " photos on the page canvas";
            benchmark::RegisterBenchmark(name.c_str(), realCanvas, layout, count)->Unit(benchmark::kMillisecond);
        }
    }
    for (int layout = 0; layout < 6; ++layout) {
        std::string name = "layout/" + std::string(kLayoutNames[layout]) + ", 500 items, arithmetic only";
        benchmark::RegisterBenchmark(name.c_str(), countingCanvas, layout)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
