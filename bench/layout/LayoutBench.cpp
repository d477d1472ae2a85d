#include <benchmark/benchmark.h>

#include "support/LayoutFakes.h"
#include "layout/LayoutDriver.h"

using namespace montrelle;
using montrelle::test::FakeCanvas;

namespace {

// One full layout pass over a page of 500 photo items, for each "layout"
// value: 0 Circular, 1 Grid, 2 Heart, 3 Classic, 4 Free Style, 5 Focus.
void fullPass(benchmark::State& state)
{
    FakeCanvas canvas({ 0, 0, 3000, 2000 });
    int layout = static_cast<int>(state.range(0));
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
    state.SetLabel(layout == 0 ? "Circular" : layout == 1 ? "Grid"
            : layout == 2                                 ? "Heart"
            : layout == 3                                 ? "Classic"
            : layout == 4                                 ? "Free Style"
                                                          : "Focus");
}

}

BENCHMARK(fullPass)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
