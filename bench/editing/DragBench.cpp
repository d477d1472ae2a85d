// One step of dragging an item on a page of 100 photo items (20 distinct
// camera photos, every one arrived) in a 1600 × 1000 window: the pointer
// event through the window, the container's move of the item, its overlay
// and its decoration, then the whole window redrawn on a screen's context.
// Goal: 4 ms a step, the row's peer (labelled "goal"). The redraw of only
// the parts that changed, as the window's host does it, is shown beside it
// as counters.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "common/CameraPhotos.h"
#include "common/PhotoPage.h"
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
#include "platform/gui/ShadowPictures.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"

using namespace montrelle;

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;
constexpr int kItems = 100;

constexpr int kDistinctPhotos = 20;

struct Page {
    Window window { { kWidth, kHeight } };
    std::shared_ptr<SuperAssetCollectionView> container = std::make_shared<SuperAssetCollectionView>(Rect { 0, 0, kWidth, kHeight });
    std::shared_ptr<AssetCollectionView> canvas = std::make_shared<AssetCollectionView>(Rect { 20, 20, kWidth - 40, kHeight - 40 }, layoutvalue::kFreeStyle);
    double clock = 1;
    std::string error;

    Page()
    {
        std::vector<std::string> photos = bench::cameraPhotos(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, error);
        if (photos.size() < size_t(kDistinctPhotos)) {
            if (error.empty())
                error = "too few camera photos";
            return;
        }
        photos.resize(kDistinctPhotos);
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
            auto picture = Image::fromFile(photos[size_t(i) % photos.size()]);
            if (!picture) {
                error = "a camera photo does not read";
                return;
            }
            view->imageView()->setImagepath(photos[size_t(i) % photos.size()]);
            view->imageView()->setImage(*picture);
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
    if (!page.error.empty()) {
        state.SkipWithError(page.error.c_str());
        return;
    }
    // The item in the middle of the page, pressed at its centre.
    SlideCarrierView& item = *page.canvas->nodes()[45]->rootView();
    Point at = item.convertPointToView({ 70, 52 }, nullptr);
    page.send(Event::Type::LeftMouseDown, at);

    // One backing store for the run, as the window keeps between frames,
    // painted as a screen is, once every photo and shadow has arrived.
    BitmapContext context(kWidth, kHeight);
    context.setImageArrival([] { });
    ViewRenderer::drawWindow(page.window, context);
    if (!MainThread::pumpUntil([&] {
            if (!bench::everyPhotoDecoded(*page.canvas) || ShadowPictures::shared().waitingCount() > 0)
                return false;
            ViewRenderer::drawWindow(page.window, context);
            return bench::everyPhotoDecoded(*page.canvas) && ShadowPictures::shared().waitingCount() == 0;
        },
            std::chrono::seconds(60))) {
        state.SkipWithError("the photos did not all arrive");
        return;
    }
    std::vector<double> whole;
    std::vector<double> partial;
    std::vector<double> area;
    int step = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Back and forth, so that the item stays on the page.
        at = at.translated(step % 40 < 20 ? 3 : -3, 1 - (step % 3));
        ++step;
        page.send(Event::Type::LeftMouseDragged, at);
        ViewRenderer::drawWindow(page.window, context);
        auto middle = std::chrono::steady_clock::now();
        // The same step again, redrawn as the host does: each part that
        // changed made afresh.
        at = at.translated(step % 40 < 20 ? 3 : -3, 1 - (step % 3));
        ++step;
        page.send(Event::Type::LeftMouseDragged, at);
        std::vector<Rect> dirty = ViewRenderer::dirtyRects(page.window);
        double painted = 0;
        for (const Rect& r : dirty) {
            context.clearRect(r);
            painted += r.width() * r.height();
        }
        ViewRenderer::drawWindow(page.window, context, dirty);
        auto end = std::chrono::steady_clock::now();
        area.push_back(painted);
        whole.push_back(seconds(middle - start));
        partial.push_back(seconds(end - middle));
    }
    page.send(Event::Type::LeftMouseUp, at);
    state.counters["whole_step_ms"] = median(whole) * 1000;
    state.counters["partial_step_ms"] = median(partial) * 1000;
    state.counters["redrawn_share"] = median(area) / (kWidth * kHeight);
    // The table's row: each repetition's median step with a whole redraw
    // beside its goal.
    state.counters["ours_s"] = median(whole);
    state.counters["peer_s"] = 0.004;
    state.SetLabel("goal");
}
BENCHMARK(BM_DragStepWithRedraw)->Name("drag/one step among 100 items of 20 camera photos, whole redraw")->Unit(benchmark::kMillisecond)->Iterations(60);

}

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv);
}
