// One step of dragging an item on a page of 100 photo items in a 1600 × 1000
// window: the pointer event through the window, the container's move of the
// item, its overlay and its decoration, then the redraw as the window's host
// does it: the parts that changed, on a screen's context. The peer, in the
// same run and interleaved with it, redraws the whole window with no event.
// A step must stay within a frame of a 60 Hz screen, 16 ms.

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "common/GuiBenchMain.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editing/SuperAssetCollectionView.h"
#include "layout/LayoutValue.h"
#include "models/Asset.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"

using namespace montrelle;

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;
constexpr int kItems = 100;

Image photo(int i)
{
    BitmapContext context(400, 300);
    context.setFillColor(Color::rgb((i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0));
    context.fillRect({ 0, 0, 400, 300 });
    return context.makeImage();
}

struct Page {
    Window window { { kWidth, kHeight } };
    std::shared_ptr<SuperAssetCollectionView> container = std::make_shared<SuperAssetCollectionView>(Rect { 0, 0, kWidth, kHeight });
    std::shared_ptr<AssetCollectionView> canvas = std::make_shared<AssetCollectionView>(Rect { 20, 20, kWidth - 40, kHeight - 40 });
    double clock = 1;

    Page()
    {
        window.setContentView(container);
        window.makeKeyWindow();
        container->addSubview(canvas);
        container->setacv(canvas.get());
        canvas->setsacv(container.get());
        canvas->awakeFromNib();
        canvas->setLayoutPass([](AssetCollectionView&) { });
        canvas->setLayoutValue(layoutvalue::kFreeStyle);
        canvas->appearance().isBorder = true;
        canvas->appearance().isShadow = true;
        for (int i = 0; i < kItems; ++i) {
            canvas->shadowview();
            auto node = std::make_unique<AssetCollectionViewNode>();
            node->setAsset(std::make_shared<Asset>(""));
            const auto& view = node->rootView();
            view->setsacv(container.get());
            Rect frame { 10.0 + (i % 10) * 150, 10.0 + (i / 10) * 92, 140, 105 };
            view->setFrame(frame);
            view->imageView()->setFrame({ 0, 0, frame.width(), frame.height() });
            view->imageView()->setImage(photo(i));
            view->setFrameCenterRotation((i * 37) % 40 - 20);
            canvas->addSubview(view);
            canvas->nodes().push_back(std::move(node));
        }
        canvas->LayoutShadowView();
        container->hideShapeView();
    }

    void send(Event::Type type, Point p) { window.sendEvent(Event::mouse(type, p, 0, clock += 0.01)); }
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_DragStepWithRedraw(benchmark::State& state)
{
    Page page;
    // The item in the middle of the page, pressed at its centre.
    SlideCarrierView& item = *page.canvas->nodes()[45]->rootView();
    Point at = item.convertPointToView({ 70, 52 }, nullptr);
    page.send(Event::Type::LeftMouseDown, at);

    // One backing store for the run, as the window keeps between frames,
    // painted as a screen is: photos on their way would show placeholders.
    BitmapContext context(kWidth, kHeight);
    context.setImageArrival([] { });
    ViewRenderer::drawWindow(page.window, context);
    std::vector<double> drag;
    std::vector<double> redrawOnly;
    std::vector<double> area;
    int step = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Back and forth, so that the item stays on the page.
        at = at.translated(step % 40 < 20 ? 3 : -3, 1 - (step % 3));
        ++step;
        page.send(Event::Type::LeftMouseDragged, at);
        // As the host's backing store does, each part is made afresh.
        std::vector<Rect> dirty = ViewRenderer::dirtyRects(page.window);
        double painted = 0;
        for (const Rect& r : dirty) {
            context.clearRect(r);
            painted += r.width() * r.height();
        }
        ViewRenderer::drawWindow(page.window, context, dirty);
        area.push_back(painted);
        auto middle = std::chrono::steady_clock::now();
        ViewRenderer::drawWindow(page.window, context);
        auto end = std::chrono::steady_clock::now();
        drag.push_back(seconds(middle - start));
        redrawOnly.push_back(seconds(end - middle));
    }
    page.send(Event::Type::LeftMouseUp, at);
    state.counters["drag_step_ms"] = median(drag) * 1000;
    state.counters["redraw_only_ms"] = median(redrawOnly) * 1000;
    state.counters["redrawn_share"] = median(area) / (kWidth * kHeight);
    state.counters["within_16ms"] = median(drag) <= 0.016 ? 1 : 0;
    // The table's row: each repetition's median step beside its median
    // full redraw.
    state.counters["ours_s"] = median(drag);
    state.counters["peer_s"] = median(redrawOnly);
    state.SetLabel("full redraw of the window");
}
BENCHMARK(BM_DragStepWithRedraw)->Name("drag/one step among 100 items, partial redraw")->Unit(benchmark::kMillisecond)->Iterations(60);

}

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv);
}
